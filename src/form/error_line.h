// The error line on stderr that goes with every standard error message, and the date the window
// writes into names.
#pragma once

#include "base/stderr_line.h"

#include <chrono>
#include <string>

namespace pelvan {

// `time` in local time as "yyyymmddhhmmss".
std::string formatDateTimeDigits(std::chrono::system_clock::time_point time);

}  // namespace pelvan
