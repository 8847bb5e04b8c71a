// UniqueFd: the one owner of a descriptor (on Linux a socket, an epoll or eventfd descriptor, a
// pipe end; on Windows a Winsock SOCKET), closed the platform's way when the owner goes away.
#pragma once

#include <cstdint>

namespace pelvan {

class UniqueFd {
public:
#ifdef _WIN32
    using Handle = std::uintptr_t;               // a SOCKET
    static constexpr Handle kNone = ~Handle{0};  // INVALID_SOCKET
#else
    using Handle = int;
    static constexpr Handle kNone = -1;
#endif

    UniqueFd() = default;
    // Takes ownership of `fd`; a failed open (a negative descriptor, INVALID_SOCKET) makes an
    // empty owner.
    explicit UniqueFd(Handle fd) : fd_(orNone(fd)) {}
    // Closes the descriptor held, if any.
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    // Takes `other`'s descriptor; `other` is left empty.
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    // Closes the descriptor held, then takes `other`'s; `other` is left empty. Moving an owner
    // into itself changes nothing.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    // The descriptor held, kNone when empty; it stays owned here.
    Handle get() const { return fd_; }
    // True while a descriptor is held.
    bool valid() const { return fd_ != kNone; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor away without closing it (kNone when empty); this owner is left empty.
    Handle release() {
        const Handle fd = fd_;
        fd_ = kNone;
        return fd;
    }
    // Closes the descriptor held, if any, and takes `fd` (a failed open: stays empty; the
    // descriptor held already: kept open).
    void reset(Handle fd = kNone) noexcept;

private:
#ifdef _WIN32
    static constexpr Handle orNone(Handle fd) { return fd; }
#else
    static constexpr Handle orNone(Handle fd) { return fd < 0 ? kNone : fd; }
#endif

    Handle fd_ = kNone;
};

}  // namespace pelvan
