// TcpServer: a TCP server that hands each client connection's bytes to a per-connection object
// and sends back what that object answers; on the event loop of net/event_loop.h, on a thread
// of its own.
//
// That one thread serves every connection: it accepts, reads what has arrived (one receive
// call per readiness, each ready connection in turn), runs the connection's handler and sends
// the reply with one send call. Handlers of one connection run in order on that thread; they
// must not block. A client that stops reading gets its replies buffered up to
// kMaxPendingReply bytes (plus the replies to one receive of at most 4 KiB), and its requests
// are not read again until that buffer has drained below the bound.
//
// It holds at most a bounded number of clients at once, so that the descriptors the rest of
// the program needs are never taken: a connection beyond the bound is closed as soon as it
// is accepted, without a connect event, and stderr says so at most once a minute.
//
// Should the loop's wait for events fail (the system refuses it), the server ends: it closes
// every connection (each gets its disconnected call) and its listener, says so on stderr and
// to its failure handler, and active() turns false; setActive(true) starts it again.
#pragma once

#include "net/ip_address.h"
#include "net/unique_fd.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace pelvan {

// One client connection as the server's user sees it: made when the client is accepted
// (the connect event), fed the received bytes in order, told once when the connection ends.
class TcpConnection {
public:
    virtual ~TcpConnection() = default;
    // Called with the bytes of one receive, as they arrived (any split of the stream);
    // appends the bytes to send back to `reply`. Throwing closes this connection at once,
    // without sending what this call appended.
    virtual void execute(std::string_view received, std::string& reply) = 0;
    // Called once, after the last execute, when the connection has ended for any reason.
    virtual void disconnected() {}
};

// Called on the server thread for each accepted client, with its address (an IPv4 client of the
// dual-stack listener as IPv4), before any of its bytes is read: the connect event. None
// refuses the client: its connection is closed at once, and nothing more is heard of it.
using TcpConnectionFactory = std::function<std::unique_ptr<TcpConnection>(const IpAddress& peer)>;
// Called on the server thread when its loop has failed, before the connections are closed, with
// the text said on stderr (Polish, without the program's name).
using TcpServerFailureHandler = std::function<void(const std::string& text)>;

class TcpServer {
public:
    // Bytes of replies a connection may hold unsent before its requests are no longer read.
    static constexpr size_t kMaxPendingReply = 64 * 1024;

    explicit TcpServer(TcpConnectionFactory factory);
    ~TcpServer();  // deactivates
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // The port of the next activation; 0 lets the system choose one.
    void setDefaultPort(uint16_t port) { defaultPort_ = port; }
    uint16_t defaultPort() const { return defaultPort_; }
    // The clients held at once from the next activation on. Unless set, each
    // activation takes servedClientLimit of the descriptor limit then in force.
    void setMaxClients(size_t count) { maxClients_ = count; }
    // From the next activation on.
    void setFailureHandler(TcpServerFailureHandler handler) { onFailure_ = std::move(handler); }

    // True from a successful activation until the deactivation, or until the server ended on
    // a failure of its loop. Safe from any thread.
    bool active() const { return serving_.load(); }
    // True: listens at the default port on every local address, IPv6 and IPv4 where the
    // system offers both; throws std::runtime_error when it cannot, and stays inactive.
    // False: stops listening, closes every connection (each gets its disconnected call)
    // and ends the server thread before returning. Either does nothing when already so; a
    // server that ended on a failure has its thread joined first.
    void setActive(bool on);
    // The port listened at while active, 0 otherwise.
    uint16_t boundPort() const { return active() ? boundPort_ : 0; }

private:
    class Loop;  // the server thread's state: its event loop, the listener and the clients

    // Ends the server thread and frees what it used; nothing when there is none.
    void end();

    TcpConnectionFactory factory_;
    TcpServerFailureHandler onFailure_;
    uint16_t defaultPort_ = 0;
    std::optional<size_t> maxClients_;
    uint16_t boundPort_ = 0;
    std::unique_ptr<Loop> loop_;
    std::atomic<bool> serving_{false};  // set by activation; cleared by deactivation or the thread's end
    std::thread loopThread_;
};

}  // namespace pelvan
