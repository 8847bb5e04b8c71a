#include "base/stderr_line.h"

#include "base/local_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace pelvan {

void reportErrorOnStderr(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(now));
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::fprintf(stderr, "%s %s Pelvan, błąd: %s\n", date, formatTimeOfDay(now).c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace pelvan
