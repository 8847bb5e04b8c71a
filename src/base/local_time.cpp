#include "local_time.h"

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

}  // namespace pelvan
