// TcpClient: the controller connection, one at a time, on POSIX sockets or Winsock.
//
// Every operation runs on the caller's thread and raises TcpClientError on failure. Lines are
// read from a buffer filled by one receive call per arrival of data, never a call per byte.
// The events (OnStatus, OnConnected, OnDisconnected) fire on the caller's thread, inside the
// operation that causes them.
//
// No wait blocks the caller's thread for long: while an operation waits (for a host name, for
// the connection to open, for a full send buffer, for a line) it calls OnIdle at least every
// kIdleIntervalMs, so the owner can handle its own events meanwhile (name lookups run on a
// thread of their own). A handler run inside OnIdle may call Connected, Disconnect and Abort,
// and Connect once the waiting operation has lost its connection; that operation then fails as
// a lost connection ("Connection lost.") and never touches a connection opened in its place.
// Connect, WriteLn and ReadLnWait called while another of them waits and still has its
// connection (or, for Connect, has not been aborted) fail at once with "Operation in
// progress.", leaving the waiting one undisturbed.
#pragma once

#include "net/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace pelvan {

// A failed connect, send or read; what() is the text the caller logs or shows.
struct TcpClientError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TcpClient {
public:
    static constexpr int kDefaultConnectTimeoutMs = 100;
    static constexpr int kDefaultReadTimeoutMs = 2000;
    // Longest reply line accepted, without its CR LF.
    static constexpr size_t kMaxLineLength = 16384;
    // Longest time between two OnIdle calls while an operation waits (plus the calls' own time).
    static constexpr int kIdleIntervalMs = 50;

    // Finds the numeric address (IPv4 or IPv6 text) of a host name; "" when there is none.
    // Runs on a thread of its own, so it may block; it must not touch the client.
    using Resolver = std::function<std::string(const std::string& host)>;
    // The system's resolver: the first address getaddrinfo gives, of either family.
    static std::string resolveBySystem(const std::string& host);

    TcpClient() = default;
    // Closes an open connection without firing events; a name lookup still running finishes
    // on its own thread without touching the client.
    ~TcpClient() = default;
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Settings, used by the next Connect / WriteLn / ReadLnWait.
    // ms for the connection to open, name lookup included; 0 or below: no bound but the
    // system's own.
    int ConnectTimeout = kDefaultConnectTimeoutMs;
    // ms for one whole ReadLnWait, empty lines included (and for a full send buffer to take a
    // request line); 0 or below: no waiting, only what has arrived already counts.
    int ReadTimeout = kDefaultReadTimeoutMs;
    std::string Host;  // numeric IPv4 or IPv6 address, or host name (of either family)
    uint16_t Port = 0;
    // Looks host names up for Connect, on a thread of its own (a copy is taken per lookup);
    // numeric addresses never reach it.
    Resolver resolver = resolveBySystem;

    // Progress texts ("Connecting to ...", "Connected.", "Disconnected.", ...).
    std::function<void(const std::string&)> OnStatus;
    // The connection has opened (inside Connect).
    std::function<void()> OnConnected;
    // The connection has closed: inside Disconnect or Abort, or inside Connected when it finds
    // that the peer closed and nothing unread is left.
    std::function<void()> OnDisconnected;
    // Called on the caller's thread at least every kIdleIntervalMs while an operation waits,
    // never when nothing waits. An error it raises ends the waiting operation.
    std::function<void()> OnIdle;

    // True while the connection is open or unread received bytes remain; false, never an
    // error, when it was never opened, was closed by Disconnect, or the peer closed it.
    bool Connected();
    // Opens the connection to Host:Port, name lookup and connect together bounded by
    // ConnectTimeout; throws TcpClientError ("Connect timed out.", refused, unreachable,
    // "Cannot resolve host <name>.", "Host is required.", "Already connected.",
    // "Connection lost." when aborted, "Operation in progress.").
    void Connect();
    // Sends text followed by CR LF; throws TcpClientError when the connection is gone, when a
    // full send buffer does not take it within ReadTimeout ("Write timed out.") and as above.
    void WriteLn(const std::string& text);
    // Returns the next line that is not empty once blanks and control characters are trimmed
    // from both ends. The whole call, empty lines included, ends within ReadTimeout ("Read
    // timed out."); after maxEmptyLines empty lines in a row: "Max line read attempts
    // exceeded."; a line longer than kMaxLineLength: "Max line length exceeded."; the
    // connection lost: its own error, or "Connection lost." when closed during OnIdle.
    std::string ReadLnWait(int maxEmptyLines);
    // Closes the connection (the peer sees it closed) and drops unread bytes; does nothing
    // when no connection is open.
    void Disconnect();
    // Ends the operation waiting now, if any (it fails with "Connection lost."; a pending name
    // lookup is abandoned), and closes an open connection as Disconnect does. Called on the
    // caller's thread, typically inside OnIdle.
    void Abort();

private:
    using Clock = std::chrono::steady_clock;
    class WaitScope;
    struct Lookup;
    struct Endpoint;

    // Throws "Operation in progress." while an operation waits on a live connection.
    void requireNoWait() const;
    // The address to connect to: `host` itself when numeric, else the result of a lookup
    // waited for until `deadline`.
    Endpoint resolveHost(WaitScope& wait, const std::string& host, uint16_t port, Clock::time_point deadline);
    // The lookup of `host` still running or finished but not yet taken, else a new one started
    // on a thread of its own.
    std::shared_ptr<Lookup> lookupOf(const std::string& host);
    // Opens a socket connected to `address` by `deadline`.
    UniqueFd openSocket(WaitScope& wait, const Endpoint& address, Clock::time_point deadline);
    // Reads one line, CR before LF dropped, untrimmed, by `deadline`.
    std::string readLine(WaitScope& wait, Clock::time_point deadline);
    // Waits for data until `deadline` and receives it into the buffer; false when the wait
    // ran out.
    bool receiveSome(WaitScope& wait, Clock::time_point deadline);
    // Closes the connection, if open (a new generation), and drops every received byte.
    void closeSocket();
    void status(const std::string& text);

    UniqueFd fd_;
    bool peerClosed_ = false;  // the peer's end of the stream has been received
    std::string buffer_;       // received bytes not yet taken, from bufferStart_ on
    size_t bufferStart_ = 0;
    // Changes whenever a connection opens or closes and at Abort: a waiting operation that
    // finds it changed after OnIdle has lost its connection.
    uint64_t generation_ = 0;
    // The generation of the operation waiting now, if any.
    bool waiting_ = false;
    uint64_t waitingGeneration_ = 0;
    // Name lookups not yet taken by a Connect, by host name: at most one in flight per name.
    std::map<std::string, std::shared_ptr<Lookup>> lookups_;
};

}  // namespace pelvan
