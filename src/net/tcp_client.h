// TcpClient: the controller connection, one at a time, on POSIX sockets.
//
// Every operation runs on the caller's thread and raises TcpClientError on failure. Lines are
// read from a buffer filled by one receive call per arrival of data, never a call per byte.
// The events (OnStatus, OnConnected, OnDisconnected) fire on the caller's thread, inside the
// operation that causes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

    TcpClient() = default;
    ~TcpClient();  // closes an open connection without firing events
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Settings, used by the next Connect / WriteLn / ReadLnWait.
    // ms for the connection to open; 0 or below: no bound but the system's own.
    int ConnectTimeout = kDefaultConnectTimeoutMs;
    // ms for one whole line to arrive (and for a full send buffer to take a request line);
    // 0 or below: no waiting, only what has arrived already counts.
    int ReadTimeout = kDefaultReadTimeoutMs;
    std::string Host;  // numeric IPv4 or IPv6 address, or host name (of either family)
    uint16_t Port = 0;

    // Progress texts ("Connecting to ...", "Connected.", "Disconnected.", ...).
    std::function<void(const std::string&)> OnStatus;
    // The connection has opened (inside Connect).
    std::function<void()> OnConnected;
    // The connection has closed: inside Disconnect, or inside Connected when it finds that
    // the peer closed and nothing unread is left.
    std::function<void()> OnDisconnected;

    // True while the connection is open or unread received bytes remain; false, never an
    // error, when it was never opened, was closed by Disconnect, or the peer closed it.
    bool Connected();
    // Opens the connection to Host:Port, bounded by ConnectTimeout; throws TcpClientError
    // ("Connect timed out.", refused, unreachable, unknown or empty host, already connected).
    void Connect();
    // Sends text followed by CR LF in one send; throws TcpClientError when the connection is
    // gone.
    void WriteLn(const std::string& text);
    // Returns the next line that is not empty once blanks and control characters are trimmed
    // from both ends. Each line must complete within ReadTimeout ("Read timed out."); after
    // maxEmptyLines empty lines in a row: "Max line read attempts exceeded."; a line longer
    // than kMaxLineLength: "Max line length exceeded."; the connection lost: its own error.
    std::string ReadLnWait(int maxEmptyLines);
    // Closes the connection (the peer sees it closed) and drops unread bytes; does nothing
    // when no connection is open.
    void Disconnect();

private:
    // Reads one line, CR before LF dropped, untrimmed, within ReadTimeout.
    std::string readLine();
    // Waits for data until `deadlineMs` (steady clock, -1: no bound) and receives it into the
    // buffer; false when the wait ran out.
    bool receiveSome(int64_t deadlineMs);
    void closeSocket();
    void status(const std::string& text);

    int fd_ = -1;
    bool peerClosed_ = false;  // the peer's end of the stream has been received
    std::string buffer_;       // received bytes not yet taken, from bufferStart_ on
    size_t bufferStart_ = 0;
};

}  // namespace pelvan
