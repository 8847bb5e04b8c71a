// The test process itself: its threads, its limit of open descriptors and its epoll instances.
#pragma once

#include <cstdint>
#include <set>

namespace pelvan::test {

// Threads of this process now (/proc/self/task).
int threadCount();

// Raises the soft limit of open descriptors to at least `wanted` (the hard limit too when
// allowed, as to root); returns the soft limit in force afterwards.
uint64_t raiseDescriptorLimitTo(uint64_t wanted);

// The descriptors of this process's epoll instances now.
std::set<int> epollDescriptors();
// The one epoll instance opened since `before` was taken; -1 when there is not exactly one.
int newEpollDescriptor(const std::set<int>& before);
// Puts /dev/null in the place of descriptor `fd` in one step: from then on an epoll call on it
// fails (EINVAL), as when the system refuses a wait. False when that could not be done.
bool breakDescriptor(int fd);

}  // namespace pelvan::test
