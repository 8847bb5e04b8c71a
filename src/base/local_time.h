// The local time of a moment, safe to call from any thread.
#pragma once

#include <ctime>

namespace pelvan {

// The broken-down local time of `seconds` since the epoch, in the time zone of the
// environment. Unlike std::localtime it shares no buffer between callers.
std::tm localTime(std::time_t seconds);

}  // namespace pelvan
