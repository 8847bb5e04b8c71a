// One turn's conversation with a controller, on a thread of its own over a connection of its
// own: connect, send the request, read the reply header (with the repeated requests) and the
// records it announces, close. The turn only listens and notes what it heard (TurnTalk); the
// acquisition cycle decodes, publishes and logs it on its own thread once the turn is done, so
// nothing shared is written from the turn's thread.
#pragma once

#include "net/tcp_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelvan {

// Repeated requests while waiting for the reply header, before the turn gives up.
constexpr int kMaxHeaderRequests = 100;

// The points where a turn can fail; each sets its bit of commErrorFlags and logs its line.
enum class TurnFailure { Send, FirstRead, Repeat, RecordLine1, RecordLine2, BadHeader };

// What a turn heard, in the order it heard it.
struct TurnTalk {
    // The client's event lines ("IdTCPClient1..."), as logged with CheckBox3: up to the
    // connection (or the failed attempt), and from the close on.
    std::vector<std::string> openingLines;
    std::vector<std::string> closingLines;
    bool connected = false;
    bool sendFailed = false;  // the first request could not be sent
    std::chrono::system_clock::time_point requestTime;
    // The reply lines read while waiting for the header, in order; the last is the header when
    // headerRead.
    std::vector<std::string> headerLines;
    bool headerRead = false;
    // The records' lines read whole, in the header's order (line2 empty for one-line records).
    struct Record {
        std::string line1;
        std::string line2;
    };
    std::vector<Record> records;
    // The first line of the record whose second line failed.
    std::optional<std::string> partialLine1;
    // Where the conversation stopped early: FirstRead, Repeat, RecordLine1 or RecordLine2.
    std::optional<TurnFailure> failure;
};

class ControllerTurn {
public:
    struct Setup {
        std::string host;
        uint16_t port = 0;
        int connectTimeoutMs = 0;
        int readTimeoutMs = 0;
        // Opens the client's connection (Host, Port, ConnectTimeout set); throws TcpClientError.
        std::function<void(TcpClient&)> connect;
    };

    // Starts the turn's thread. `abort` set makes every wait of the turn fail within
    // TcpClient::kIdleIntervalMs; `openConnections` counts the turn's connection while it is open.
    ControllerTurn(Setup setup, const std::atomic<bool>& abort, std::atomic<int>& openConnections);
    // Waits for the turn's thread.
    ~ControllerTurn();
    ControllerTurn(const ControllerTurn&) = delete;
    ControllerTurn& operator=(const ControllerTurn&) = delete;

    bool done() const { return done_.load(std::memory_order_acquire); }
    // What the turn heard; only once done().
    const TurnTalk& talk() const { return talk_; }
    const std::string& host() const { return host_; }
    std::chrono::steady_clock::time_point start() const { return start_; }
    // The latest the turn should end: its connect time-out and the read delay after its start.
    std::chrono::steady_clock::time_point latestEnd() const { return latestEnd_; }
    // When the turn's thread finished; only once done().
    std::chrono::steady_clock::time_point end() const { return end_; }
    // An error other than the client's that ended the conversation; only once done().
    std::exception_ptr error() const { return error_; }

private:
    void converse(const std::function<void(TcpClient&)>& connect);
    void listen();

    std::string host_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point latestEnd_;
    std::chrono::steady_clock::time_point end_;
    std::atomic<int>& openConnections_;
    TcpClient client_;
    TurnTalk talk_;
    std::exception_ptr error_;
    std::vector<std::string>* eventLines_ = &talk_.openingLines;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace pelvan
