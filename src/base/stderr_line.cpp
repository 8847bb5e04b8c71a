#include "base/stderr_line.h"

#include "base/local_time.h"

#include <chrono>
#include <cstdio>

namespace pelvan {

void reportErrorOnStderr(const std::string& text) {
    const std::string stamp = formatTimeStamp(std::chrono::system_clock::now());
    std::fprintf(stderr, "%s Pelvan, błąd: %s\n", stamp.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace pelvan
