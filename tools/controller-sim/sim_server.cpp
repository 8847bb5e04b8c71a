#include "sim_server.h"

#include "reply.h"

#include "base/local_time.h"
#include "net/socket_calls.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelvan::sim {

namespace {

constexpr int kListenBacklog = 512;
constexpr size_t kMaxRequestLine = 16384;             // longer lines are skipped
constexpr size_t kMaxQueuedOutput = 4 * 1024 * 1024;  // stop reading requests above this
constexpr auto kLinger = std::chrono::seconds(10);    // wait for the client's close after ours
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr int kSharedPortAttempts = 20;
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxLoggedText = 60;

// The tags of the event loop: a connection's is its socket, which stays below both.
constexpr uint64_t kListenerTag = 1ULL << 62;
constexpr uint64_t kStopTag = 1ULL << 63;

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

// `what` with the reason the last socket call on this thread failed.
std::string errorText(const std::string& what) { return what + ": " + socketErrorText(lastSocketError()); }

}  // namespace

SimServer::SimServer(std::vector<ControllerConfig> controllers, bool quiet)
    : controllers_(std::move(controllers)), quiet_(quiet) {}

namespace {

bool isLoopbackAddress(const std::string& address) {
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// A non-blocking socket listening on address:port; empty on failure, with the system's
// error in `error`.
UniqueFd openListener(const std::string& address, uint16_t port, int& error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    UniqueFd socket = openStreamSocket(AF_INET);
    if (socket) setListenerAddressUse(socket.get());
    if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(socket.get(), kListenBacklog) != 0) {
        error = lastSocketError();
        return {};
    }
    return socket;
}

sockaddr_in boundAddress(Socket socket) {
    sockaddr_in a{};
    SocketLength length = sizeof a;
    getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length);
    return a;
}

sockaddr_in peerAddress(Socket socket) {
    sockaddr_in a{};
    SocketLength length = sizeof a;
    getpeername(socket, reinterpret_cast<sockaddr*>(&a), &length);
    return a;
}

}  // namespace

void SimServer::listen() {
    for (const ControllerConfig& c : controllers_) {
        if (!isLoopbackAddress(c.address))
            throw std::runtime_error(c.address + ": not an IPv4 loopback address; refusing to listen");
    }
    listeners_.resize(controllers_.size());
    int error = 0;
    const auto fail = [&](size_t i, uint16_t port) {
        throw std::runtime_error(controllers_[i].address + ":" + std::to_string(port) + ": " +
                                 socketErrorText(error));
    };
    // Controllers with port 0 share one free port, as a plant's controllers share one port:
    // the first gets any free port, the others that one; if it is taken on another address,
    // all start again with a new port.
    for (int attempt = 1;; ++attempt) {
        uint16_t shared = 0;
        bool taken = false;
        for (size_t i = 0; i < controllers_.size() && !taken; ++i) {
            if (controllers_[i].port != 0) continue;
            listeners_[i].socket = openListener(controllers_[i].address, shared, error);
            if (!listeners_[i].socket) {
                if (shared == 0 || !addressInUse(error) || attempt == kSharedPortAttempts) fail(i, shared);
                taken = true;
            } else if (shared == 0) {
                shared = ntohs(boundAddress(listeners_[i].socket.get()).sin_port);
            }
        }
        if (!taken) break;
        for (Listener& l : listeners_) l.socket.reset();
    }
    for (size_t i = 0; i < controllers_.size(); ++i) {
        if (controllers_[i].port == 0) continue;
        listeners_[i].socket = openListener(controllers_[i].address, controllers_[i].port, error);
        if (!listeners_[i].socket) fail(i, controllers_[i].port);
    }
    for (size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i].endpoint = endpointOf(boundAddress(listeners_[i].socket.get()));
        if (!watch_.watch(listeners_[i].socket.get(), kListenerTag | i, true, false))
            throw std::runtime_error(errorText(listeners_[i].endpoint + ": watch"));
    }
}

std::vector<std::string> SimServer::endpoints() const {
    std::vector<std::string> out;
    for (const Listener& l : listeners_) out.push_back(l.endpoint);
    return out;
}

void SimServer::run(const StopRequest& stop) {
    if (!watch_.watch(stop.handle(), kStopTag, true, false))
        throw std::runtime_error(errorText("watching the stop request"));
    for (;;) {
        for (const SocketWatch::Event& event : watch_.wait(msUntilNextTimer())) {
            if (event.tag == kStopTag) return;
            if (event.tag & kListenerTag) {
                const size_t index = event.tag & ~kListenerTag;
                acceptAll(listeners_[index], index);
                continue;
            }
            const auto socket = static_cast<Socket>(event.tag);
            auto it = connections_.find(socket);
            if (it == connections_.end()) continue;  // closed earlier in this batch
            Connection& c = it->second;
            if (event.writable) flush(c);
            if (!connections_.count(socket)) continue;
            if (c.clientDone && event.failed)
                closeConnection(socket);
            else if (event.readable || event.failed)
                readFrom(c);
        }
        runTimers();
    }
}

void SimServer::acceptAll(Listener& listener, size_t index) {
    for (;;) {
        UniqueFd socket = acceptConnection(listener.socket.get());
        if (!socket) {
            if (outOfSockets(lastSocketError())) {
                // Out of descriptors: stop accepting for a moment instead of spinning.
                log(listener.endpoint + ": " + errorText("accept") + "; pausing", true);
                watch_.forget(listener.socket.get());
                listener.paused = true;
                listener.resumeAt = Clock::now() + kAcceptPause;
            }
            return;  // nothing to accept now, or a connection that went away before it was accepted
        }
        Connection c;
        c.controller = index;
        c.peer = endpointOf(peerAddress(socket.get()));
        const Socket key = socket.get();
        c.socket = std::move(socket);
        auto [it, inserted] = connections_.emplace(key, std::move(c));
        updateInterest(it->second);
    }
}

void SimServer::readFrom(Connection& c) {
    const Socket socket = c.socket.get();  // `c` is gone once its connection is closed
    char buffer[kReadChunk];
    for (;;) {
        const long n = receiveBytes(socket, buffer, sizeof buffer);
        if (n == 0 && !c.halfClosed && !c.discardingLine && !c.input.empty()) {
            handleLine(c, std::exchange(c.input, {}));  // a last request without line end
            if (!connections_.count(socket)) return;
        }
        if (n == 0 && !c.halfClosed && (!c.output.empty() || !c.delayed.empty())) {
            // The client sent its last request and shut its side: answer, then close.
            c.clientDone = true;
            updateInterest(c);
            return;
        }
        const int error = n < 0 ? lastSocketError() : 0;
        if (n == 0 || (n < 0 && !mustWait(error))) {
            closeConnection(socket);  // the client closed, or the connection broke
            return;
        }
        if (n < 0) return;           // all read (an interrupted read is tried again at the next wait)
        if (c.halfClosed) continue;  // our side is done; only waiting for the close
        for (long i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                const std::string line = std::move(c.input);
                c.input.clear();
                const bool skipped = c.discardingLine;
                c.discardingLine = false;
                if (!skipped) handleLine(c, line);
                if (!connections_.count(socket)) return;
            } else if (!c.discardingLine) {
                c.input += buffer[i];
                if (c.input.size() > kMaxRequestLine) {
                    log(listeners_[c.controller].endpoint + " from " + c.peer +
                            ": request line too long, skipped",
                        true);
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
    log(listeners_[c.controller].endpoint + " request " + std::to_string(request) + " from " + c.peer + ": " +
        (delayMs > 0 ? "after " + std::to_string(delayMs) + " ms, " : "") + reply.summary);
    c.output += reply.bytes;
    if (reply.close) {
        c.closeWhenSent = true;
        c.delayed.clear();
    }
    flush(c);
}

void SimServer::flush(Connection& c) {
    while (!c.output.empty()) {
        const long n = sendBytes(c.socket.get(), c.output.data(), c.output.size());
        if (n < 0) {
            if (mustWait(lastSocketError())) break;  // full, or interrupted: at the next wait
            closeConnection(c.socket.get());         // the client went away (EPIPE, ECONNRESET)
            return;
        }
        c.output.erase(0, static_cast<size_t>(n));
    }
    if (c.output.empty() && c.delayed.empty() && c.clientDone) {
        closeConnection(c.socket.get());
        return;
    }
    if (c.output.empty() && c.closeWhenSent && !c.halfClosed) {
        // Our end is closed; the client reads what was sent, then the end of the stream.
        shutdownSending(c.socket.get());
        c.halfClosed = true;
        c.lingerUntil = Clock::now() + kLinger;
    }
    updateInterest(c);
}

void SimServer::updateInterest(Connection& c) {
    const bool read = c.output.size() < kMaxQueuedOutput && !c.clientDone;
    const bool write = !c.output.empty();
    if (c.registered && read == c.reading && write == c.writing) return;
    const Socket socket = c.socket.get();
    if (!watch_.watch(socket, static_cast<uint64_t>(socket), read, write)) {
        log(listeners_[c.controller].endpoint + " from " + c.peer + ": " + errorText("watch") +
                "; connection closed",
            true);
        closeConnection(socket);
        return;
    }
    c.registered = true;
    c.reading = read;
    c.writing = write;
}

void SimServer::closeConnection(Socket socket) {
    watch_.forget(socket);
    connections_.erase(socket);  // closes it
}

void SimServer::runTimers() {
    const auto now = Clock::now();
    for (auto& l : listeners_) {
        if (l.paused && l.resumeAt <= now) {
            const auto index = static_cast<uint64_t>(&l - listeners_.data());
            if (watch_.watch(l.socket.get(), kListenerTag | index, true, false))
                l.paused = false;
            else
                l.resumeAt = now + kAcceptPause;
        }
    }
    std::vector<Socket> expired;
    for (auto& [socket, c] : connections_) {
        if (c.halfClosed && c.lingerUntil <= now) expired.push_back(socket);
    }
    for (Socket socket : expired) closeConnection(socket);
    std::vector<Socket> due;
    for (auto& [socket, c] : connections_)
        if (!c.delayed.empty() && c.delayed.front().first <= now) due.push_back(socket);
    for (Socket socket : due) {
        auto it = connections_.find(socket);
        while (it != connections_.end() && !it->second.delayed.empty() &&
               it->second.delayed.front().first <= now) {
            Connection& c = it->second;
            const int request = c.delayed.front().second;
            c.delayed.pop_front();
            answer(c, request, controllers_[c.controller].faults.delayMs);
            it = connections_.find(socket);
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
    for (const auto& [socket, c] : connections_) {
        if (c.halfClosed) consider(c.lingerUntil);
        if (!c.delayed.empty()) consider(c.delayed.front().first);
    }
    if (!next) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

void SimServer::log(const std::string& text, bool always) const {
    if (quiet_ && !always) return;
    const std::string line = formatTimeOfDay(std::chrono::system_clock::now()) + " " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);  // Windows buffers stderr when it goes to a file
}

}  // namespace pelvan::sim
