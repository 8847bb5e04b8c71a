// What the benchmark's server processes share: more descriptors, and telling the load
// generator the port they listen at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/resource.h>

namespace pelvan::bench {

// Lifts the soft descriptor limit to the hard one, for a thousand idle connections.
inline void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The first line of a peer's output: "PORT <n>".
inline void announcePort(uint16_t port) {
    std::printf("PORT %u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
}

}  // namespace pelvan::bench
