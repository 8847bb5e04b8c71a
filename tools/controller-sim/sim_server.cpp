#include "sim_server.h"

#include "reply.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelvan::sim {

namespace {

constexpr int kListenBacklog = 512;
constexpr size_t kMaxRequestLine = 16384;          // longer lines are skipped
constexpr size_t kMaxQueuedOutput = 4 * 1024 * 1024;  // stop reading requests above this
constexpr auto kLinger = std::chrono::seconds(10);    // wait for the client's close after ours
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr int kMaxEvents = 256;
constexpr int kSharedPortAttempts = 20;
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxLoggedText = 60;

constexpr uint64_t kListenerTag = 1ULL << 32;
constexpr uint64_t kStopTag = 1ULL << 33;

std::string endpointOf(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string trimmed(const std::string& line) {
    const auto blank = [](unsigned char ch) { return ch <= ' '; };
    size_t first = 0, last = line.size();
    while (first < last && blank(line[first])) ++first;
    while (last > first && blank(line[last - 1])) --last;
    return line.substr(first, last - first);
}

// A received line made safe to print on one log line.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char ch : text.substr(0, kMaxLoggedText)) out += (ch >= ' ' && ch < 127) ? char(ch) : '?';
    if (text.size() > kMaxLoggedText) out += "...";
    return out;
}

std::string errorText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

SimServer::SimServer(std::vector<ControllerConfig> controllers, bool quiet)
    : controllers_(std::move(controllers)), quiet_(quiet) {}

SimServer::~SimServer() {
    for (auto& [fd, c] : connections_) ::close(fd);
    for (const Listener& l : listeners_)
        if (l.fd >= 0) ::close(l.fd);
    if (epoll_ >= 0) ::close(epoll_);
}

namespace {

bool isLoopbackAddress(const std::string& address) {
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// A listening socket on address:port, or -1 with errno set.
int openListener(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kListenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

sockaddr_in boundAddress(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return a;
}

}  // namespace

void SimServer::listen() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) throw std::runtime_error(errorText("epoll_create1"));
    for (const ControllerConfig& c : controllers_) {
        if (!isLoopbackAddress(c.address))
            throw std::runtime_error(c.address + ": not an IPv4 loopback address; refusing to listen");
    }
    listeners_.resize(controllers_.size());  // closed by the destructor from here on
    const auto fail = [&](size_t i, uint16_t port) {
        throw std::runtime_error(errorText(controllers_[i].address + ":" + std::to_string(port)));
    };
    // Controllers with port 0 share one free port, as a plant's controllers share one port:
    // the first gets any free port, the others that one; if it is taken on another address,
    // all start again with a new port.
    for (int attempt = 1;; ++attempt) {
        uint16_t shared = 0;
        bool taken = false;
        for (size_t i = 0; i < controllers_.size() && !taken; ++i) {
            if (controllers_[i].port != 0) continue;
            listeners_[i].fd = openListener(controllers_[i].address, shared);
            if (listeners_[i].fd < 0) {
                if (shared == 0 || errno != EADDRINUSE || attempt == kSharedPortAttempts) fail(i, shared);
                taken = true;
            } else if (shared == 0) {
                shared = ntohs(boundAddress(listeners_[i].fd).sin_port);
            }
        }
        if (!taken) break;
        for (Listener& l : listeners_) {
            if (l.fd >= 0) ::close(l.fd);
            l.fd = -1;
        }
    }
    for (size_t i = 0; i < controllers_.size(); ++i) {
        if (controllers_[i].port == 0) continue;
        listeners_[i].fd = openListener(controllers_[i].address, controllers_[i].port);
        if (listeners_[i].fd < 0) fail(i, controllers_[i].port);
    }
    for (size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i].endpoint = endpointOf(boundAddress(listeners_[i].fd));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenerTag | i;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, listeners_[i].fd, &ev) != 0)
            throw std::runtime_error(errorText(listeners_[i].endpoint + ": epoll_ctl"));
    }
}

std::vector<std::string> SimServer::endpoints() const {
    std::vector<std::string> out;
    for (const Listener& l : listeners_) out.push_back(l.endpoint);
    return out;
}

void SimServer::run(int stopFd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kStopTag;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, stopFd, &ev) != 0)
        throw std::runtime_error(errorText("epoll_ctl"));
    epoll_event events[kMaxEvents];
    for (;;) {
        const int n = epoll_wait(epoll_, events, kMaxEvents, msUntilNextTimer());
        if (n < 0 && errno != EINTR) throw std::runtime_error(errorText("epoll_wait"));
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kStopTag) return;
            if (tag & kListenerTag) {
                const size_t index = tag & 0xFFFFFFFFULL;
                acceptAll(listeners_[index], index);
                continue;
            }
            const int fd = static_cast<int>(tag);
            auto it = connections_.find(fd);
            if (it == connections_.end()) continue;  // closed earlier in this batch
            Connection& c = it->second;
            if (events[i].events & EPOLLOUT) flush(c);
            if (!connections_.count(fd)) continue;
            if (c.clientDone && (events[i].events & (EPOLLHUP | EPOLLERR))) closeConnection(fd);
            else if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(c);
        }
        runTimers();
    }
}

void SimServer::acceptAll(Listener& listener, size_t index) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop accepting for a moment instead of spinning.
                log(listener.endpoint + ": " + errorText("accept") + "; pausing", true);
                epoll_ctl(epoll_, EPOLL_CTL_DEL, listener.fd, nullptr);
                listener.paused = true;
                listener.resumeAt = Clock::now() + kAcceptPause;
            }
            return;  // EAGAIN, or a connection that went away before it was accepted
        }
        Connection c;
        c.fd = fd;
        c.controller = index;
        c.peer = endpointOf(peer);
        auto [it, inserted] = connections_.emplace(fd, std::move(c));
        updateInterest(it->second);
    }
}

void SimServer::readFrom(Connection& c) {
    const int fd = c.fd;  // `c` is gone once its connection is closed
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 && !c.halfClosed && !c.discardingLine && !c.input.empty()) {
            handleLine(c, std::exchange(c.input, {}));  // a last request without line end
            if (!connections_.count(fd)) return;
        }
        if (n == 0 && !c.halfClosed && (!c.output.empty() || !c.delayed.empty())) {
            // The client sent its last request and shut its side: answer, then close.
            c.clientDone = true;
            updateInterest(c);
            return;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closeConnection(fd);  // the client closed, or the connection broke
            return;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (c.halfClosed) continue;  // our side is done; only waiting for the close
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                const std::string line = std::move(c.input);
                c.input.clear();
                const bool skipped = c.discardingLine;
                c.discardingLine = false;
                if (!skipped) handleLine(c, line);
                if (!connections_.count(fd)) return;
            } else if (!c.discardingLine) {
                c.input += buffer[i];
                if (c.input.size() > kMaxRequestLine) {
                    log(listeners_[c.controller].endpoint + " from " + c.peer +
                        ": request line too long, skipped", true);
                    c.input.clear();
                    c.discardingLine = true;
                }
            }
        }
        // Stop reading while a client that does not read its replies has too much queued.
        if (c.output.size() >= kMaxQueuedOutput) {
            updateInterest(c);
            return;
        }
    }
}

void SimServer::handleLine(Connection& c, const std::string& line) {
    const std::string request = trimmed(line);
    if (request.empty() || c.halfClosed) return;  // the request's closing empty line
    const std::string& endpoint = listeners_[c.controller].endpoint;
    if (request != kRequestLine) {
        log(endpoint + " from " + c.peer + ": ignored line \"" + printable(request) + "\"");
        return;
    }
    const Faults& faults = controllers_[c.controller].faults;
    const int number = ++c.requests;
    if (faults.silent) {
        log(endpoint + " request " + std::to_string(number) + " from " + c.peer + ": silent");
        return;
    }
    if (faults.delayMs == 0 && c.delayed.empty()) {
        answer(c, number, 0);
        return;
    }
    // Answers go out in the order of their requests, each at least `delay` after its request.
    auto due = Clock::now() + std::chrono::milliseconds(faults.delayMs);
    if (!c.delayed.empty()) due = std::max(due, c.delayed.back().first);
    c.delayed.emplace_back(due, number);
}

void SimServer::answer(Connection& c, int request, int delayMs) {
    const ControllerConfig& config = controllers_[c.controller];
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const Reply reply = buildReply(config, request, seconds);
    log(listeners_[c.controller].endpoint + " request " + std::to_string(request) + " from " +
        c.peer + ": " + (delayMs > 0 ? "after " + std::to_string(delayMs) + " ms, " : "") +
        reply.summary);
    c.output += reply.bytes;
    if (reply.close) {
        c.closeWhenSent = true;
        c.delayed.clear();
    }
    flush(c);
}

void SimServer::flush(Connection& c) {
    while (!c.output.empty()) {
        const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            closeConnection(c.fd);  // the client went away (EPIPE, ECONNRESET)
            return;
        }
        c.output.erase(0, static_cast<size_t>(n));
    }
    if (c.output.empty() && c.delayed.empty() && c.clientDone) {
        closeConnection(c.fd);
        return;
    }
    if (c.output.empty() && c.closeWhenSent && !c.halfClosed) {
        // Our end is closed; the client reads what was sent, then the end of the stream.
        shutdown(c.fd, SHUT_WR);
        c.halfClosed = true;
        c.lingerUntil = Clock::now() + kLinger;
    }
    updateInterest(c);
}

void SimServer::updateInterest(Connection& c) {
    uint32_t wanted = 0;
    if (c.output.size() < kMaxQueuedOutput && !c.clientDone) wanted |= EPOLLIN;
    if (!c.output.empty()) wanted |= EPOLLOUT;
    if (c.registered && wanted == c.events) return;
    epoll_event ev{};
    ev.events = wanted;
    ev.data.u64 = static_cast<uint64_t>(c.fd);
    epoll_ctl(epoll_, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
    c.registered = true;
    c.events = wanted;
}

void SimServer::closeConnection(int fd) {
    ::close(fd);  // also removes it from the epoll set
    connections_.erase(fd);
}

void SimServer::runTimers() {
    const auto now = Clock::now();
    for (auto& l : listeners_) {
        if (l.paused && l.resumeAt <= now) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = kListenerTag | static_cast<uint64_t>(&l - listeners_.data());
            if (epoll_ctl(epoll_, EPOLL_CTL_ADD, l.fd, &ev) == 0) l.paused = false;
            else l.resumeAt = now + kAcceptPause;
        }
    }
    std::vector<int> expired;
    for (auto& [fd, c] : connections_) {
        if (c.halfClosed && c.lingerUntil <= now) expired.push_back(fd);
    }
    for (int fd : expired) closeConnection(fd);
    std::vector<int> due;
    for (auto& [fd, c] : connections_)
        if (!c.delayed.empty() && c.delayed.front().first <= now) due.push_back(fd);
    for (int fd : due) {
        auto it = connections_.find(fd);
        while (it != connections_.end() && !it->second.delayed.empty() &&
               it->second.delayed.front().first <= now) {
            Connection& c = it->second;
            const int request = c.delayed.front().second;
            c.delayed.pop_front();
            answer(c, request, controllers_[c.controller].faults.delayMs);
            it = connections_.find(fd);
        }
    }
}

int SimServer::msUntilNextTimer() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& l : listeners_)
        if (l.paused) consider(l.resumeAt);
    for (const auto& [fd, c] : connections_) {
        if (c.halfClosed) consider(c.lingerUntil);
        if (!c.delayed.empty()) consider(c.delayed.front().first);
    }
    if (!next) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

void SimServer::log(const std::string& text, bool always) const {
    if (quiet_ && !always) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    const std::string line = stamp + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace pelvan::sim
