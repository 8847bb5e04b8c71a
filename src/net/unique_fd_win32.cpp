/*
 * Winsock's version of reset: the old socket closes after its successor is stored.
 */
#include "net/unique_fd.h"

#include <winsock2.h>

namespace pelvan {

void UniqueFd::reset(Handle fd) noexcept {
    const Handle old = fd_;
    fd_ = fd;
    if (old != kNone && old != fd_) ::closesocket(old);
}

}  // namespace pelvan
