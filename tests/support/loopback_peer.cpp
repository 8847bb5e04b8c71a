#include "support/loopback_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace pelvan::test {

namespace {

// A loopback socket address: 127.0.0.0/8 or ::1, with its length.
struct LoopbackAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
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

// A TCP socket bound to address:port; a port of 0 is replaced by the one the system chose.
UniqueFd boundSocket(const std::string& address, uint16_t& port) {
    LoopbackAddress a = loopbackAddress(address, port);
    UniqueFd fd(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a.get(), a.length) != 0) throw std::runtime_error("bind failed on " + address);
    socklen_t length = sizeof a.storage;
    ::getsockname(fd.get(), a.get(), &length);
    port = ntohs(a.storage.ss_family == AF_INET
                     ? reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port
                     : reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port);
    return fd;
}

}  // namespace

bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string readUntil(int fd, const std::string& terminator) {
    std::string got;
    char c;
    while (got.size() < terminator.size() ||
           got.compare(got.size() - terminator.size(), terminator.size(), terminator) != 0) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        got.push_back(c);
    }
    return got;
}

void waitForClose(int fd) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

LoopbackPeer::LoopbackPeer(const std::string& address, Script script, uint16_t port)
    : address_(address), script_(std::move(script)), port_(port) {
    listenFd_ = boundSocket(address, port_);
    int wakePipe[2];
    if (::listen(listenFd_.get(), kBacklog) != 0 || ::pipe2(wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("listen failed");
    wakeRead_.reset(wakePipe[0]);
    wakeWrite_.reset(wakePipe[1]);
    thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
    const char stop = 0;
    (void)!::write(wakeWrite_.get(), &stop, 1);
    thread_.join();
}

void LoopbackPeer::run() {
    for (;;) {
        pollfd p[2] = {{listenFd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) return;
        {
            const UniqueFd connection(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) continue;
            script_(connection.get());
        }  // closed before it counts as finished
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        changed_.notify_all();
    }
}

bool LoopbackPeer::waitForConnections(int count, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience,
                             [&] { return finished_.load() >= count; });
}

RefusingAddress::RefusingAddress(const std::string& address, uint16_t port) : port_(port) {
    fd_ = boundSocket(address, port_);
}

uint16_t freeLoopbackPort() { return RefusingAddress("127.0.0.1").port(); }

SilentAddress::SilentAddress(const std::string& address, uint16_t port) : port_(port) {
    listenFd_ = boundSocket(address, port_);
    // An accept queue of one place, taken by a connection nobody accepts.
    ::listen(listenFd_.get(), 0);
    LoopbackAddress a = loopbackAddress(address, port_);
    fillerFd_.reset(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fillerFd_.get(), a.get(), a.length) != 0) throw std::runtime_error("filler connect failed");
}

}  // namespace pelvan::test
