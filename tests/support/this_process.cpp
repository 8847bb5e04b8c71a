/*
 * Reads the thread count of the running process and raises its limit on open descriptors.
 */
#include "support/this_process.h"

#include <filesystem>
#include <sys/resource.h>

namespace pelvan::test {

int threadCount() {
    int n = 0;
    // Linux lists one entry here per thread.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

uint64_t raiseDescriptorLimitTo(uint64_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) return limit.rlim_cur;
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (raised.rlim_max < wanted) raised.rlim_max = wanted;  // allowed to root only
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        // Raising the hard limit was refused, so the soft one goes up to it: with 1024 and 4096,
        // asking for 8192 gives 4096.
        raised.rlim_max = limit.rlim_max;
        raised.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace pelvan::test
