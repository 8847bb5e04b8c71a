// The listening sockets and connections of the simulated controllers: one thread, one event
// loop (epoll on POSIX, WSAPoll on Windows), every socket non-blocking, delays kept as timers
// so no controller waits for another.
#pragma once

#include "controller_config.h"
#include "event_wait.h"

#include "net/unique_fd.h"

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace pelvan::sim {

class SimServer {
public:
    SimServer(std::vector<ControllerConfig> controllers, bool quiet);
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds every controller's address and port and listens; throws std::runtime_error
    // naming the address that failed.
    void listen();
    // "ADDRESS:PORT" of every controller, in configuration order, with the ports bound.
    std::vector<std::string> endpoints() const;
    // Serves until `stop` is requested. Throws std::runtime_error when waiting fails.
    void run(const StopRequest& stop);

private:
    using Clock = std::chrono::steady_clock;

    struct Listener {
        UniqueFd socket;
        std::string endpoint;
        Clock::time_point resumeAt{};  // accepting paused after running out of descriptors
        bool paused = false;
    };

    struct Connection {
        UniqueFd socket;
        size_t controller = 0;        // index into controllers_ and listeners_
        std::string peer;             // "ADDRESS:PORT" of the client
        std::string input;            // the request line received so far
        bool discardingLine = false;  // the current line was too long and is skipped
        std::string output;           // bytes waiting to be sent
        int requests = 0;             // requests received on this connection
        std::deque<std::pair<Clock::time_point, int>> delayed;  // (when due, request number)
        bool closeWhenSent = false;  // a reply cut short by a fault: close after it
        bool halfClosed = false;     // our side is shut; waiting for the client's close
        bool clientDone = false;     // the client shut its side; replies still to send
        Clock::time_point lingerUntil{};
        bool registered = false;  // watched by the event loop
        bool reading = false;     // what it is watched for now
        bool writing = false;
    };

    void acceptAll(Listener& listener, size_t index);
    void readFrom(Connection& c);
    void handleLine(Connection& c, const std::string& line);
    void answer(Connection& c, int request, int delayMs);
    void flush(Connection& c);
    void updateInterest(Connection& c);
    void closeConnection(Socket socket);
    void runTimers();
    int msUntilNextTimer() const;
    // A time-stamped line on stderr; request lines are left out with --quiet, problems are not.
    void log(const std::string& text, bool always = false) const;

    std::vector<ControllerConfig> controllers_;
    std::vector<Listener> listeners_;
    std::map<Socket, Connection> connections_;
    bool quiet_;
    SocketWatch watch_;
    Clock::time_point start_ = Clock::now();
};

}  // namespace pelvan::sim
