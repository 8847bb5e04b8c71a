/*
 * Gives tests loopback addresses that behave in a chosen way: one runs a script on each
 * connection, one is bound without listening, and one leaves its connections unaccepted. All take
 * their socket from boundSocket, which also reports the port the system chose. LoopbackPeer serves
 * one connection at a time on its own thread and counts the finished ones for waitForConnections.
 * Scripts are built from sendAll, readUntil and waitForClose, which block.
 */
#include "support/loopback_peer.h"

#include "net/socket_calls.h"

#include <chrono>
#ifndef _WIN32
#include <sys/time.h>
#endif
#include <stdexcept>

namespace pelvan::test {

namespace {

// A script that sends into a connection whose client has gone must not block for ever (under
// wine such a send can stay blocked): a send gives up after 10 s.
void limitSends(UniqueFd::Handle fd) {
#ifdef _WIN32
    const DWORD ms = 10000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
#endif
}

// A loopback socket address: 127.0.0.0/8 or ::1, with its length.
struct LoopbackAddress {
    sockaddr_storage storage{};
    SocketLength length = 0;
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

LoopbackAddress loopbackAddress(const std::string& address, uint16_t port) {
    LoopbackAddress a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1 &&
        (ntohl(v4->sin_addr.s_addr) >> 24) == 127) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1 &&
               IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        a.length = sizeof *v6;
    } else {
        throw std::invalid_argument("not a loopback address: " + address);
    }
    return a;
}

constexpr int kBacklog = 16;

// A blocking TCP socket bound to address:port; a port of 0 is replaced by the one the system
// chose.
UniqueFd boundSocket(const std::string& address, uint16_t& port) {
    LoopbackAddress a = loopbackAddress(address, port);
    UniqueFd fd = openStreamSocket(a.storage.ss_family, false);
    if (!fd) throw std::runtime_error("socket failed");
    setListenerAddressUse(fd.get());
    if (::bind(fd.get(), a.get(), a.length) != 0) throw std::runtime_error("bind failed on " + address);
    SocketLength length = sizeof a.storage;
    ::getsockname(fd.get(), a.get(), &length);
    port = ntohs(a.storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port
                                                : reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port);
    return fd;
}

// A blocking connection to address:port; empty when it fails.
UniqueFd connectTo(const std::string& address, uint16_t port) {
    LoopbackAddress a = loopbackAddress(address, port);
    UniqueFd fd = openStreamSocket(a.storage.ss_family, false);
    if (fd && ::connect(fd.get(), a.get(), a.length) != 0) fd.reset();
    return fd;
}

}  // namespace

bool sendAll(Socket fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes; `sent` marks where the next one goes on.
        const long n = sendBytes(fd, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && mustWait(lastSocketError())) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string readUntil(Socket fd, const std::string& terminator) {
    std::string got;
    char c;
    // The length is tested first because the subtraction would wrap around while `got` is shorter
    // than the terminator.
    while (got.size() < terminator.size() ||
           got.compare(got.size() - terminator.size(), terminator.size(), terminator) != 0) {
        // One byte at a time, so nothing behind the terminator is taken from the socket and an
        // early next request stays for the next call.
        const long n = ::recv(fd, &c, 1, 0);
        if (n < 0 && mustWait(lastSocketError())) continue;
        // Text cut off before its terminator is dropped; the caller sees an empty string, as for a
        // closed connection.
        if (n <= 0) return "";
        got.push_back(c);
    }
    return got;
}

void waitForClose(Socket fd) {
    char chunk[4096];
    for (;;) {
        const long n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && mustWait(lastSocketError())) continue;
        if (n <= 0) return;
    }
}

LoopbackPeer::LoopbackPeer(const std::string& address, Script script, uint16_t port)
    : address_(address), script_(std::move(script)), port_(port) {
    listenFd_ = boundSocket(address, port_);
    if (::listen(listenFd_.get(), kBacklog) != 0) throw std::runtime_error("listen failed");
    // Started last, because run() uses the listening socket and the script at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
    // A connection of our own wakes the accept once the running script has returned.
    stopping_ = true;
    // stopping_ is set first: otherwise run() could take this connection for a client and hand it
    // to the script. It stays open until the join is over.
    const UniqueFd wake = connectTo(address_, port_);
    thread_.join();
}

void LoopbackPeer::run() {
    for (;;) {
        UniqueFd fd = acceptConnection(listenFd_.get());
        if (stopping_) return;
        if (!fd) continue;
        limitSends(fd.get());
        script_(fd.get());
        // Released before it is counted, so a waiter that sees the count knows the peer is done
        // with that connection.
        fd.reset();
        {
            // Counting under the lock keeps the notification from falling between a waiter's check
            // and its sleep.
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        changed_.notify_all();
    }
}

bool LoopbackPeer::waitForConnections(int count, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    // The count runs from construction on, so a number already reached returns at once.
    return changed_.wait_for(lock, patience, [&] { return finished_.load() >= count; });
}

RefusingAddress::RefusingAddress(const std::string& address, uint16_t port) : port_(port) {
    // Without a listen call a connection to this address is refused, while the bound socket keeps
    // the port taken.
    fd_ = boundSocket(address, port_);
}

uint16_t freeLoopbackPort() { return RefusingAddress("127.0.0.1").port(); }

SilentAddress::SilentAddress(const std::string& address, uint16_t port) : port_(port) {
    listenFd_ = boundSocket(address, port_);
    // An accept queue of one place, taken by a connection nobody accepts.
    ::listen(listenFd_.get(), 0);
    // The filler is kept as a member because it must hold its place in the queue as long as the
    // address is in use.
    fillerFd_ = connectTo(address, port_);
    if (!fillerFd_) throw std::runtime_error("filler connect failed");
}

}  // namespace pelvan::test
