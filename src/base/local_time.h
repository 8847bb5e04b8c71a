// The local time of a moment, safe to call from any thread.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace pelvan {

// The broken-down local time of `seconds` since the epoch, in the time zone of the
// environment. Unlike std::localtime it shares no buffer between callers.
std::tm localTime(std::time_t seconds);

// A moment's local time of day as "hh:mm:ss.zzz".
std::string formatTimeOfDay(std::chrono::system_clock::time_point time);

// A moment's local date and time as "yyyy-mm-dd hh:mm:ss.zzz": the stamp of a line on stderr.
std::string formatTimeStamp(std::chrono::system_clock::time_point time);

}  // namespace pelvan
