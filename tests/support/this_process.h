// The test process itself: its threads and its limit of open descriptors.
#pragma once

#include <cstdint>

namespace pelvan::test {

// Threads of this process now (/proc/self/task).
int threadCount();

// Raises the soft limit of open descriptors to at least `wanted` (the hard limit too when
// allowed, as to root); returns the soft limit in force afterwards.
uint64_t raiseDescriptorLimitTo(uint64_t wanted);

}  // namespace pelvan::test
