// The platform's part of the simulator's event loop: waiting on many sockets at once, the stop
// request, and the few socket calls src/net has no function for. event_wait.cpp is the POSIX
// form (epoll, a signalfd), event_wait_win32.cpp the Windows one (WSAPoll, a console control
// handler); the sockets themselves are made and used through src/net's socket calls.
#pragma once

#include "net/unique_fd.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelvan::sim {

using Socket = UniqueFd::Handle;

// The request to stop: SIGINT or SIGTERM on POSIX; Ctrl-C, Ctrl-Break or closing the console
// on Windows. From construction on such a request no longer ends the process: it makes
// handle() readable (on POSIX SIGPIPE is ignored too). One per process.
class StopRequest {
public:
    // Throws std::runtime_error when the request cannot be caught.
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // What to watch for reading: it becomes readable once a stop is requested.
    Socket handle() const;
    // What asked to stop ("SIGINT", "SIGTERM", "Ctrl-C", ...), once handle() is readable;
    // empty when it cannot be told.
    std::string reason();

private:
    UniqueFd handle_;
};

// The sockets the event loop waits on, each with a tag of the caller's that names it in the
// events reported.
class SocketWatch {
public:
    struct Event {
        uint64_t tag = 0;
        bool readable = false;
        bool writable = false;
        bool failed = false;  // the connection was closed by the peer or broke
    };

    // Throws std::runtime_error when the system refuses.
    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Watches `socket` for reading and/or writing, or changes what it is watched for; a failed
    // connection is always reported. Returns false (lastSocketError() says why) when the socket
    // cannot be watched.
    bool watch(Socket socket, uint64_t tag, bool read, bool write);
    // No longer watches `socket`; call it before the socket is closed.
    void forget(Socket socket);
    // Waits at most `ms` (-1: no limit) for events; none when the time ran out or a signal cut
    // the wait short. Throws std::runtime_error when the wait fails. The events stay valid
    // until the next wait.
    const std::vector<Event>& wait(int ms);

private:
#ifdef _WIN32
    struct Watched {
        uint64_t tag;
        short events;  // POLLRDNORM, POLLWRNORM
    };
    std::map<Socket, Watched> watched_;
#else
    UniqueFd poller_;  // the epoll descriptor
#endif
    std::vector<Event> events_;
};

// Shuts the sending side of a connection: the peer reads what was sent, then the end of the
// stream.
void shutdownSending(Socket socket);

// The error of a failed accept says the process or the system ran out of sockets or memory
// for them (not a connection that went away before it was accepted).
bool outOfSockets(int error);

}  // namespace pelvan::sim
