#include "base/local_time.h"

#include <cstdio>
#include <ctime>

namespace pelvan {

std::tm localTime(std::time_t seconds) {
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &seconds);
#else
    ::localtime_r(&seconds, &local);
#endif
    return local;
}

std::string formatTimeOfDay(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::tm local = localTime(system_clock::to_time_t(time));
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    // The text "hh:mm:ss.zzz" takes 12 characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

std::string formatTimeStamp(std::chrono::system_clock::time_point time) {
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(time));
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d ", &local);
    return date + formatTimeOfDay(time);
}

}  // namespace pelvan
