// The standard error message as Qt shows it, a non-modal critical message box, and its
// information form.
#pragma once

#include <string>

class QWidget;

namespace pelvan {

// True on the offscreen platform, where no one can see a window.
bool headless();

// Shows `text` in a critical message box over `parent` (when given) and returns at once; the box
// goes when the operator closes it. Nothing where no one can see it (headless).
void showErrorBox(const std::string& text, QWidget* parent = nullptr);
// The same box with `title` and an information icon ("Pomoc", "O programie").
void showInformationBox(const std::string& title, const std::string& text, QWidget* parent);

}  // namespace pelvan
