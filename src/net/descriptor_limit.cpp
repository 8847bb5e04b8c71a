#include "net/descriptor_limit.h"

#include <limits>
#include <sys/resource.h>

namespace pelvan {

namespace {

uint64_t toCount(rlim_t limit) {
    return limit == RLIM_INFINITY ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(limit);
}

}  // namespace

uint64_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Refused (a hard limit above what the system grants): the soft limit stays as it was.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return toCount(limit.rlim_cur);
}

uint64_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return toCount(limit.rlim_cur);
}

}  // namespace pelvan
