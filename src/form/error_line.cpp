/*
 * Formats local time for the error line on stderr and for the digits used in names.
 */
#include "form/error_line.h"

#include "base/local_time.h"

#include <cstdio>
#include <ctime>

namespace pelvan {

void reportErrorOnStderr(const std::string& text) {
    // Date and time of day come from this single reading, so a line written around midnight cannot
    // mix two days.
    const auto now = std::chrono::system_clock::now();
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(now));
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::fprintf(stderr, "%s %s Pelvan, błąd: %s\n", date, formatTimeOfDay(now).c_str(), text.c_str());
    std::fflush(stderr);
}

std::string formatDateTimeDigits(std::chrono::system_clock::time_point time) {
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(time));
    // Fourteen digits and the terminating zero need 15 bytes.
    char digits[16];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
    return digits;
}

}  // namespace pelvan
