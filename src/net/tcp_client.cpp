#include "net/tcp_client.h"

#include "base/trim.h"
#include "net/socket_calls.h"
#include "net/unique_fd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace pelvan {

namespace {

constexpr size_t kReceiveChunk = 16 * 1024;
constexpr const char* kConnectionLost = "Connection lost.";

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Connect: a time-out of 0 or below sets no bound of ours (the system's own still applies).
Clock::time_point connectDeadline(int timeoutMs) {
    return timeoutMs > 0 ? Clock::now() + milliseconds(timeoutMs) : kNoDeadline;
}
// Reads and writes: at most the time-out, so 0 or below takes only what is there already.
// The cycle must never wait for a controller without bound.
Clock::time_point transferDeadline(int timeoutMs) {
    return Clock::now() + milliseconds(std::max(timeoutMs, 0));
}

// Whole ms from now until `end`, rounded up so that a wait of that length reaches it.
int msUntil(Clock::time_point end) {
    const Clock::duration left = end - Clock::now();
    return left > Clock::duration::zero() ? static_cast<int>(std::chrono::ceil<milliseconds>(left).count())
                                          : 0;
}

[[noreturn]] void throwSocketError(int error) {
    throw TcpClientError("Socket Error # " + std::to_string(error) + ": " + socketErrorText(error));
}

}  // namespace

// A socket address of either family, with its length and its text for status lines.
struct TcpClient::Endpoint {
    sockaddr_storage storage{};
    SocketLength length = 0;
    std::string text;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }

    // `address` as a numeric IPv4 or IPv6 address at `port`; nothing when it is not one.
    static std::optional<Endpoint> parse(const std::string& address, uint16_t port) {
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
};

// One operation that may wait. For its lifetime the client counts as waiting on the connection
// the operation began with; while it waits, OnIdle is called on time, and after each call the
// operation fails as a lost connection if that connection has closed or been replaced.
class TcpClient::WaitScope {
public:
    // Throws "Operation in progress." when another operation waits on the live connection.
    explicit WaitScope(TcpClient& client)
        : client_(client),
          generation_(client.generation_),
          nextIdle_(Clock::now() + milliseconds(kIdleIntervalMs)),
          outerWaiting_(client.waiting_),
          outerGeneration_(client.waitingGeneration_) {
        client.requireNoWait();
        client.waiting_ = true;
        client.waitingGeneration_ = generation_;
    }
    ~WaitScope() {
        client_.waiting_ = outerWaiting_;
        client_.waitingGeneration_ = outerGeneration_;
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

    // Calls `attempt(ms)`, which waits at most ms for something, again and again until it
    // returns true (then true) or `deadline` has passed (then false). No slice reaches past
    // the next OnIdle call, due kIdleIntervalMs after the last one was.
    template <typename Attempt>
    bool until(Clock::time_point deadline, Attempt attempt) {
        for (;;) {
            if (Clock::now() >= nextIdle_) idle();
            if (attempt(msUntil(std::min(nextIdle_, deadline)))) return true;
            if (Clock::now() >= deadline) return false;
        }
    }

    // Waits for `events` on fd until `deadline`; the events that came, 0 when none did.
    short poll(UniqueFd::Handle fd, short events, Clock::time_point deadline) {
        short revents = 0;
        until(deadline, [&](int ms) {
            PollEntry p{};
            p.fd = fd;
            p.events = events;
            const int n = pollSockets(&p, 1, ms);
            if (n < 0) throwSocketError(lastSocketError());
            revents = n > 0 ? p.revents : 0;
            return n > 0;
        });
        return revents;
    }

    // Throws "Connection lost." when the connection has opened, closed or been aborted since
    // the operation began.
    void check() const {
        if (client_.generation_ != generation_) throw TcpClientError(kConnectionLost);
    }

private:
    // The calls keep their rhythm: a late wake-up shortens the next gap, and only a callback
    // that ran past the next due time moves the rhythm on.
    void idle() {
        if (client_.OnIdle) client_.OnIdle();
        nextIdle_ += milliseconds(kIdleIntervalMs);
        const Clock::time_point now = Clock::now();
        if (nextIdle_ <= now) nextIdle_ = now + milliseconds(kIdleIntervalMs);
        check();
    }

    TcpClient& client_;
    const uint64_t generation_;
    Clock::time_point nextIdle_;
    const bool outerWaiting_;
    const uint64_t outerGeneration_;
};

// The result of one name lookup, shared by the thread that runs it and the client that waits
// for it; whichever lets go last frees it.
struct TcpClient::Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::string address;  // numeric text, "" when the name was not found

    // On the lookup's thread: the result is in.
    void finish(std::string result) {
        {
            std::lock_guard lock(mutex);
            address = std::move(result);
            done = true;
        }
        finished.notify_all();
    }
    // Waits at most `ms` for the result; true once it is in.
    bool wait(int ms) {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, milliseconds(ms), [this] { return done; });
    }
    std::string result() {
        std::lock_guard lock(mutex);
        return address;
    }
};

std::string TcpClient::resolveBySystem(const std::string& host) {
    startSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    char text[NI_MAXHOST] = {};
    const int rc = ::getnameinfo(found->ai_addr, static_cast<SocketLength>(found->ai_addrlen), text,
                                 sizeof text, nullptr, 0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    return rc == 0 ? text : std::string();
}

void TcpClient::status(const std::string& text) {
    if (OnStatus) OnStatus(text);
}

void TcpClient::requireNoWait() const {
    if (waiting_ && waitingGeneration_ == generation_) {
        throw TcpClientError("Operation in progress.");
    }
}

void TcpClient::closeSocket() {
    if (fd_) {
        fd_.reset();
        ++generation_;
    }
    peerClosed_ = false;
    buffer_.clear();
    bufferStart_ = 0;
}

bool TcpClient::Connected() {
    if (!fd_) return false;
    if (!peerClosed_) {
        char probe;
        const long n = receiveBytes(fd_.get(), &probe, 1, true);
        if (n > 0 || (n < 0 && mustWait(lastSocketError()))) return true;
        peerClosed_ = true;  // end of stream, or the connection was reset
    }
    if (bufferStart_ < buffer_.size()) return true;
    closeSocket();
    if (OnDisconnected) OnDisconnected();
    status("Disconnected.");
    return false;
}

void TcpClient::Connect() {
    requireNoWait();
    if (Connected()) throw TcpClientError("Already connected.");
    if (Host.empty()) throw TcpClientError("Host is required.");
    // A handler run during the waits may change the settings; this connect keeps its own.
    const std::string host = Host;
    const uint16_t port = Port;
    const Clock::time_point deadline = connectDeadline(ConnectTimeout);
    WaitScope wait(*this);
    status("Resolving hostname " + host + ".");
    const Endpoint address = resolveHost(wait, host, port, deadline);
    status("Connecting to " + address.text + ".");
    UniqueFd socket = openSocket(wait, address, deadline);
    wait.check();  // an event handler may have aborted

    // The request goes out at once, not held back to be joined with later bytes.
    setSocketOption(socket.get(), IPPROTO_TCP, TCP_NODELAY, 1);
    fd_ = std::move(socket);
    ++generation_;
    peerClosed_ = false;
    buffer_.clear();
    bufferStart_ = 0;
    status("Connected.");
    if (OnConnected) OnConnected();
}

TcpClient::Endpoint TcpClient::resolveHost(WaitScope& wait, const std::string& host, uint16_t port,
                                           Clock::time_point deadline) {
    if (std::optional<Endpoint> numeric = Endpoint::parse(host, port)) return *numeric;
    const std::shared_ptr<Lookup> lookup = lookupOf(host);
    if (!wait.until(deadline, [&](int ms) { return lookup->wait(ms); })) {
        throw TcpClientError("Connect timed out.");
    }
    // Taken: the next connect to this name looks it up afresh.
    const auto entry = lookups_.find(host);
    if (entry != lookups_.end() && entry->second == lookup) lookups_.erase(entry);
    std::optional<Endpoint> found = Endpoint::parse(lookup->result(), port);
    if (!found) throw TcpClientError("Cannot resolve host " + host + ".");
    return *found;
}

std::shared_ptr<TcpClient::Lookup> TcpClient::lookupOf(const std::string& host) {
    const auto entry = lookups_.find(host);
    if (entry != lookups_.end()) return entry->second;
    auto lookup = std::make_shared<Lookup>();
    // The thread owns copies of all it uses, so it may outlive the client.
    auto run = [lookup, resolve = resolver, host] {
        std::string address;
        try {
            if (resolve) address = resolve(host);
        } catch (...) {
            address.clear();  // a resolver that fails has found nothing
        }
        lookup->finish(std::move(address));
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& e) {
        throw TcpClientError("Cannot resolve host " + host + ": " + e.what());
    }
    lookups_.emplace(host, lookup);
    return lookup;
}

UniqueFd TcpClient::openSocket(WaitScope& wait, const Endpoint& address, Clock::time_point deadline) {
    UniqueFd socket = openStreamSocket(address.storage.ss_family);
    if (!socket) throwSocketError(lastSocketError());
    int error = 0;
    if (::connect(socket.get(), address.get(), address.length) != 0) {
        error = lastSocketError();
        if (connectInProgress(error)) {
            const short events = wait.poll(socket.get(), POLLOUT, deadline);
            if (events == 0) throw TcpClientError("Connect timed out.");
            // Writable without an error condition: open. Otherwise ask the socket what failed.
            error = 0;
            if (events & (POLLERR | POLLHUP)) error = pendingSocketError(socket.get());
        }
    }
    if (error != 0) throwSocketError(error);
    return socket;
}

void TcpClient::WriteLn(const std::string& text) {
    WaitScope wait(*this);
    if (!fd_) throw TcpClientError("Not Connected.");
    const Clock::time_point deadline = transferDeadline(ReadTimeout);
    const std::string line = text + "\r\n";
    size_t sent = 0;
    while (sent < line.size()) {
        const long n = sendBytes(fd_.get(), line.data() + sent, line.size() - sent);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
        } else if (const int error = lastSocketError(); !mustWait(error)) {
            throwSocketError(error);
        } else if (!wait.poll(fd_.get(), POLLOUT, deadline)) {
            throw TcpClientError("Write timed out.");
        }
    }
}

bool TcpClient::receiveSome(WaitScope& wait, Clock::time_point deadline) {
    if (!wait.poll(fd_.get(), POLLIN, deadline)) return false;
    // Taken bytes are dropped before the buffer grows.
    if (bufferStart_ > 0) {
        buffer_.erase(0, bufferStart_);
        bufferStart_ = 0;
    }
    const size_t old = buffer_.size();
    buffer_.resize(old + kReceiveChunk);
    const long n = receiveBytes(fd_.get(), buffer_.data() + old, kReceiveChunk);
    const int error = n < 0 ? lastSocketError() : 0;
    buffer_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) {
        peerClosed_ = true;
    } else if (n < 0 && !mustWait(error)) {
        peerClosed_ = true;
        throwSocketError(error);
    }
    return true;
}

std::string TcpClient::readLine(WaitScope& wait, Clock::time_point deadline) {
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
        if (!receiveSome(wait, deadline)) throw TcpClientError("Read timed out.");
    }
}

std::string TcpClient::ReadLnWait(int maxEmptyLines) {
    WaitScope wait(*this);
    if (!fd_) throw TcpClientError("Not Connected.");
    // One deadline for the whole call: a peer that trickles empty lines cannot stretch it.
    const Clock::time_point deadline = transferDeadline(ReadTimeout);
    for (int attempts = 0; attempts < maxEmptyLines; ++attempts) {
        std::string line(trimmed(readLine(wait, deadline)));
        if (!line.empty()) return line;
    }
    throw TcpClientError("Max line read attempts exceeded.");
}

void TcpClient::Disconnect() {
    if (!fd_) return;
    status("Disconnecting.");
    closeSocket();
    if (OnDisconnected) OnDisconnected();
    status("Disconnected.");
}

void TcpClient::Abort() {
    ++generation_;
    Disconnect();
}

}  // namespace pelvan
