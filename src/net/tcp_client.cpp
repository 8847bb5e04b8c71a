#include "tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelvan {

namespace {

constexpr size_t kReceiveChunk = 16 * 1024;
constexpr int64_t kNoDeadline = -1;

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Connect: a time-out of 0 or below sets no bound of ours (the system's own still applies).
int64_t connectDeadline(int timeoutMs) { return timeoutMs > 0 ? nowMs() + timeoutMs : kNoDeadline; }
// Reads and writes: at most the time-out, so 0 or below takes only what is there already.
// The cycle must never wait for a controller without bound.
int64_t transferDeadline(int timeoutMs) { return nowMs() + (timeoutMs > 0 ? timeoutMs : 0); }

// The poll() time-out left until `deadline`; -1 waits without bound.
int pollTimeout(int64_t deadline) {
    if (deadline == kNoDeadline) return -1;
    const int64_t left = deadline - nowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

[[noreturn]] void throwSocketError(int error) {
    throw TcpClientError("Socket Error # " + std::to_string(error) + ": " + std::strerror(error));
}

// Waits for `events` on fd until `deadline`; the events that came, 0 when the time ran out.
short waitFor(int fd, short events, int64_t deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, pollTimeout(deadline));
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) throwSocketError(errno);
    }
}

// Blanks and control characters (every byte up to 0x20) dropped from both ends.
std::string trimmed(const std::string& line) {
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && static_cast<unsigned char>(line[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(line[end - 1]) <= ' ') --end;
    return line.substr(begin, end - begin);
}

// A socket address of either family, with its length and its text for status lines.
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t length = 0;
    std::string text;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// `address` as a numeric IPv4 or IPv6 address at `port`; nothing when it is not one.
std::optional<Endpoint> numericEndpoint(const std::string& address, uint16_t port) {
    Endpoint e;
    char text[INET6_ADDRSTRLEN] = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&e.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&e.storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        e.length = sizeof *v4;
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        e.length = sizeof *v6;
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    } else {
        return std::nullopt;
    }
    e.text = text;
    return e;
}

// The first address the system gives for `host`, of either family, as numeric text.
std::string resolveBySystem(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    char text[NI_MAXHOST] = {};
    const int rc = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr,
                                 0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    return rc == 0 ? text : std::string();
}

Endpoint resolve(const std::string& host, uint16_t port) {
    if (std::optional<Endpoint> numeric = numericEndpoint(host, port)) return *numeric;
    std::optional<Endpoint> found = numericEndpoint(resolveBySystem(host), port);
    if (!found) throw TcpClientError("Cannot resolve host " + host + ".");
    return *found;
}

}  // namespace

TcpClient::~TcpClient() { closeSocket(); }

void TcpClient::status(const std::string& text) {
    if (OnStatus) OnStatus(text);
}

void TcpClient::closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    peerClosed_ = false;
    buffer_.clear();
    bufferStart_ = 0;
}

bool TcpClient::Connected() {
    if (fd_ < 0) return false;
    if (!peerClosed_) {
        char probe;
        const ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) {
            return true;
        }
        peerClosed_ = true;  // end of stream, or the connection was reset
    }
    if (bufferStart_ < buffer_.size()) return true;
    closeSocket();
    if (OnDisconnected) OnDisconnected();
    status("Disconnected.");
    return false;
}

void TcpClient::Connect() {
    if (Connected()) throw TcpClientError("Already connected.");
    if (Host.empty()) throw TcpClientError("Host is required.");
    status("Resolving hostname " + Host + ".");
    const Endpoint address = resolve(Host, Port);
    status("Connecting to " + address.text + ".");

    const int fd =
        ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throwSocketError(errno);
    const int64_t deadline = connectDeadline(ConnectTimeout);
    int error = 0;
    if (::connect(fd, address.get(), address.length) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            short events = 0;
            try {
                events = waitFor(fd, POLLOUT, deadline);
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (events == 0) {
                ::close(fd);
                throw TcpClientError("Connect timed out.");
            }
            // Writable without an error condition: open. Otherwise ask the socket what failed.
            error = 0;
            if (events & (POLLERR | POLLHUP)) {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            }
        }
    }
    if (error != 0) {
        ::close(fd);
        throwSocketError(error);
    }
    // The request goes out at once, not held back to be joined with later bytes.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    fd_ = fd;
    peerClosed_ = false;
    buffer_.clear();
    bufferStart_ = 0;
    status("Connected.");
    if (OnConnected) OnConnected();
}

void TcpClient::WriteLn(const std::string& text) {
    if (fd_ < 0) throw TcpClientError("Not Connected.");
    const std::string line = text + "\r\n";
    const int64_t deadline = transferDeadline(ReadTimeout);
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd_, POLLOUT, deadline)) throw TcpClientError("Write timed out.");
        } else if (errno != EINTR) {
            throwSocketError(errno);
        }
    }
}

bool TcpClient::receiveSome(int64_t deadline) {
    if (!waitFor(fd_, POLLIN, deadline)) return false;
    // Taken bytes are dropped before the buffer grows.
    if (bufferStart_ > 0) {
        buffer_.erase(0, bufferStart_);
        bufferStart_ = 0;
    }
    const size_t old = buffer_.size();
    buffer_.resize(old + kReceiveChunk);
    const ssize_t n = ::recv(fd_, buffer_.data() + old, kReceiveChunk, MSG_DONTWAIT);
    buffer_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) {
        peerClosed_ = true;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        const int error = errno;
        peerClosed_ = true;
        throwSocketError(error);
    }
    return true;
}

std::string TcpClient::readLine() {
    const int64_t deadline = transferDeadline(ReadTimeout);
    size_t checked = 0;  // bytes after bufferStart_ known to hold no LF
    for (;;) {
        const size_t end = buffer_.find('\n', bufferStart_ + checked);
        if (end != std::string::npos) {
            size_t length = end - bufferStart_;
            if (length > 0 && buffer_[end - 1] == '\r') --length;
            if (length > kMaxLineLength) throw TcpClientError("Max line length exceeded.");
            std::string line = buffer_.substr(bufferStart_, length);
            bufferStart_ = end + 1;
            return line;
        }
        checked = buffer_.size() - bufferStart_;
        // Without its LF the line may still end in the CR that goes with it.
        if (checked > kMaxLineLength + 1) throw TcpClientError("Max line length exceeded.");
        if (peerClosed_) throw TcpClientError("Connection Closed Gracefully.");
        if (!receiveSome(deadline)) throw TcpClientError("Read timed out.");
    }
}

std::string TcpClient::ReadLnWait(int maxEmptyLines) {
    if (fd_ < 0) throw TcpClientError("Not Connected.");
    for (int attempts = 0; attempts < maxEmptyLines; ++attempts) {
        std::string line = trimmed(readLine());
        if (!line.empty()) return line;
    }
    throw TcpClientError("Max line read attempts exceeded.");
}

void TcpClient::Disconnect() {
    if (fd_ < 0) return;
    status("Disconnecting.");
    closeSocket();
    if (OnDisconnected) OnDisconnected();
    status("Disconnected.");
}

}  // namespace pelvan
