#include "support/loopback_peer.h"

#include "net/socket_calls.h"

#include <chrono>
#include <random>
#include <stdexcept>

namespace pelvan::test {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a script waits for the client to take what it sends: a send still stuck then
// has failed.
constexpr std::chrono::seconds kSendLimit{10};
// Every wait of a script is cut into slices this long, so a script whose peer is being
// destroyed returns within one slice, whatever the client does.
constexpr int kSliceMs = 50;

// The stop flag of the peer whose script runs on this thread (none on other threads).
thread_local const std::atomic<bool>* tStopping = nullptr;

bool peerStopping() { return tStopping != nullptr && tStopping->load(); }

// Waits one slice for `events` on `fd`.
void waitSlice(Socket fd, short events) {
    PollEntry p{};
    p.fd = fd;
    p.events = events;
    pollSockets(&p, 1, kSliceMs);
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

// A TCP socket bound to address:port, blocking unless `nonBlocking`; a port of 0 is replaced by
// the one the system chose.
UniqueFd boundSocket(const std::string& address, uint16_t& port, bool nonBlocking = false) {
    LoopbackAddress a = loopbackAddress(address, port);
    UniqueFd fd = openStreamSocket(a.storage.ss_family, nonBlocking);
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
    // Non-blocking sends and a bounded wait for room: under wine a blocking send into a
    // connection that its client has reset can block for ever, its send time-out ignored.
    size_t sent = 0;
    const auto deadline = Clock::now() + kSendLimit;
    while (sent < bytes.size()) {
        if (peerStopping() || Clock::now() >= deadline) return false;
        const long n = sendBytes(fd, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && mustWait(lastSocketError())) {
            waitSlice(fd, POLLOUT);
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string readUntil(Socket fd, const std::string& terminator) {
    std::string got;
    char c;
    while (got.size() < terminator.size() ||
           got.compare(got.size() - terminator.size(), terminator.size(), terminator) != 0) {
        if (peerStopping()) return "";
        const long n = receiveBytes(fd, &c, 1);
        if (n < 0 && mustWait(lastSocketError())) {
            waitSlice(fd, POLLIN);
            continue;
        }
        if (n <= 0) return "";
        got.push_back(c);
    }
    return got;
}

std::string waitForClose(Socket fd) {
    std::string got;
    char chunk[4096];
    while (!peerStopping()) {
        const long n = receiveBytes(fd, chunk, sizeof chunk);
        if (n < 0 && mustWait(lastSocketError())) {
            waitSlice(fd, POLLIN);
            continue;
        }
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

LoopbackPeer::LoopbackPeer(const std::string& address, Script script, uint16_t port)
    : address_(address), script_(std::move(script)), port_(port) {
    // Non-blocking, and so is every connection it accepts: the scripts' waits are sliced.
    listenFd_ = boundSocket(address, port_, true);
    if (::listen(listenFd_.get(), kBacklog) != 0) throw std::runtime_error("listen failed");
    thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
    // The running script's waits see the flag within a slice and fail, so it returns whatever
    // its client does; the accept loop sees it too.
    stopping_ = true;
    thread_.join();
}

void LoopbackPeer::run() {
    tStopping = &stopping_;
    while (!stopping_) {
        UniqueFd fd = acceptConnection(listenFd_.get());
        if (!fd) {
            waitSlice(listenFd_.get(), POLLIN);
            continue;
        }
        script_(fd.get());
        fd.reset();
        {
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

uint16_t freeLoopbackPort() {
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    thread_local std::mt19937 random{std::random_device{}()};
    for (;;) {
        const auto port = static_cast<uint16_t>(kFirst + random() % kCount);
        try {
            return RefusingAddress("127.0.0.1", port).port();
        } catch (const std::runtime_error&) {
            // Taken: another one.
        }
    }
}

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
