// UniqueFd: the one owner of a POSIX descriptor (a socket, an epoll or eventfd descriptor, a
// pipe end), closed when the owner goes away. Like the rest of this folder it is POSIX only: a
// Windows socket is a SOCKET handle, not an int, and would need a type of its own.
#pragma once

namespace pelvan {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes ownership of `fd`; a negative value (a failed open) makes an empty owner.
    explicit UniqueFd(int fd) : fd_(fd < 0 ? kNone : fd) {}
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

    // The descriptor held, -1 when empty; it stays owned here.
    int get() const { return fd_; }
    // True while a descriptor is held.
    bool valid() const { return fd_ != kNone; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor away without closing it (-1 when empty); this owner is left empty.
    int release() {
        const int fd = fd_;
        fd_ = kNone;
        return fd;
    }
    // Closes the descriptor held, if any, and takes `fd` (negative: stays empty; the descriptor
    // held already: kept open).
    void reset(int fd = kNone) noexcept;

private:
    static constexpr int kNone = -1;
    int fd_ = kNone;
};

}  // namespace pelvan
