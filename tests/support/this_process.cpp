/*
 * Reads the process's own threads and descriptors from /proc/self and changes its descriptor limit
 * and table through system calls, so it works on Linux only.
 */
#include "support/this_process.h"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace pelvan::test {

int threadCount() {
    int n = 0;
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
        // The hard limit could not be raised, so the soft one goes up to it: 10000 wanted under a
        // hard limit of 4096 gives 4096.
        raised.rlim_max = limit.rlim_max;
        raised.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

std::set<int> epollDescriptors() {
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may close between the listing and this read; the error then skips the entry
        // instead of throwing.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == "anon_inode:[eventpoll]") found.insert(std::stoi(entry.path().filename()));
    }
    return found;
}

int newEpollDescriptor(const std::set<int>& before) {
    int found = -1;
    for (const int fd : epollDescriptors()) {
        if (before.count(fd) != 0) continue;
        if (found >= 0) return -1;
        found = fd;
    }
    return found;
}

bool breakDescriptor(int fd) {
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) return false;
    // Replacing in one call leaves no moment when another thread's open could take the number.
    const bool replaced = ::dup3(null, fd, O_CLOEXEC) == fd;
    ::close(null);
    return replaced;
}

}  // namespace pelvan::test
