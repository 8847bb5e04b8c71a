// The error line on stderr that goes with every standard error message, and the date the window
// writes into names.
#pragma once

#include <chrono>
#include <string>

namespace pelvan {

// A line "yyyy-mm-dd hh:mm:ss.zzz Pelvan, błąd: `text`" on stderr, flushed: for failures that
// recur while the program goes on, and beside every message box.
void reportErrorOnStderr(const std::string& text);

// `time` in local time as "yyyymmddhhmmss".
std::string formatDateTimeDigits(std::chrono::system_clock::time_point time);

}  // namespace pelvan
