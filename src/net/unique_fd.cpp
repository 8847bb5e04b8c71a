#include "net/unique_fd.h"

#include <unistd.h>

namespace pelvan {

void UniqueFd::reset(Handle fd) noexcept {
    const Handle old = fd_;
    fd_ = orNone(fd);
    // Closed once, whatever close returns: on Linux the descriptor is released even when close
    // is interrupted (EINTR), and a second close could hit a descriptor opened meanwhile by
    // another thread.
    if (old != kNone && old != fd_) ::close(old);
}

}  // namespace pelvan
