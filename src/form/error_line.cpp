/*
 * Turns a time point into a run of local date and time digits that can go straight into a file
 * name.
 */
#include "form/error_line.h"

#include "base/local_time.h"

#include <ctime>

namespace pelvan {

std::string formatDateTimeDigits(std::chrono::system_clock::time_point time) {
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(time));
    // With a four-digit year, 14 digits and the terminating null take 15 of these 16 bytes.
    char digits[16];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
    return digits;
}

}  // namespace pelvan
