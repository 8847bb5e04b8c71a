// The standard error message as Windows shows it: a message box that never blocks its caller.
#pragma once

#include <windows.h>

#include <string>

namespace pelvan {

// Shows `text` in an error message box, centred over `over` (when given, else on the screen)
// and in front, from a thread of its own; returns at once. The box goes when the operator
// closes it; the window stays usable meanwhile.
void showErrorBox(const std::string& text, HWND over = nullptr);
// The same box with `title` and an information icon ("Pomoc", "O programie").
void showInformationBox(const std::string& title, const std::string& text, HWND over);

}  // namespace pelvan
