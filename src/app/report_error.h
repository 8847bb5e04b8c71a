// The standard error message: a non-modal critical message box and a time-stamped line on stderr.
#pragma once

#include <string>

class QWidget;

namespace pelvan {

// Never blocks its caller; the box stands over `parent` when one is given. Where no one can see
// a window (the offscreen platform), only stderr.
void reportError(const std::string& text, QWidget* parent = nullptr);

// True on the offscreen platform, where no one can see a window.
bool headless();

// Only the time-stamped line on stderr: for failures that recur while the program goes on.
void reportErrorOnStderr(const std::string& text);

}  // namespace pelvan
