// EventPoller: the one part of EventLoop that differs between platforms, the wait for sockets to
// become ready and the wake-up of that wait from another thread. One backend per system, chosen
// at build time: epoll on Linux (event_poller_epoll.cpp), WSAPoll on Windows
// (event_poller_wsapoll.cpp). Used only by EventLoop, on the loop's thread, save wake().
#pragma once

#include "net/unique_fd.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelvan {

// What a loop waits for on a socket (a bit set).
enum SocketInterest : unsigned {
    kWantNothing = 0,
    kWantRead = 1,
    kWantWrite = 2,
};

// What the system says of a socket after a wait (a bit set). A hang-up or an error is said
// whatever was asked for.
enum SocketReadiness : unsigned {
    kReadable = 1,
    kWritable = 2,
    kHungUp = 4,  // the peer has closed: what it sent before can still be read
    kFailed = 8,  // an error on the socket, or (Windows) no longer a socket
};

struct ReadySocket {
    UniqueFd::Handle socket;
    unsigned readiness;
};

class EventPoller {
public:
    // Throws std::runtime_error naming the system's reason when the system refuses a poller.
    EventPoller();
    ~EventPoller();
    EventPoller(const EventPoller&) = delete;
    EventPoller& operator=(const EventPoller&) = delete;

    // Start, change and end the watch of a socket. add and change return false, with the
    // socket's watch as it was, when the system refuses (lastSocketError() says why).
    bool add(UniqueFd::Handle socket, unsigned interest);
    bool change(UniqueFd::Handle socket, unsigned interest);
    void remove(UniqueFd::Handle socket);

    // Waits at most `ms` milliseconds (-1: without a bound) for a watched socket to become
    // ready or for wake(), and fills `ready` with the ready sockets (the wake-up is taken here,
    // never listed). False when the wait itself failed (lastSocketError()); a signal that
    // interrupts it is no failure.
    bool wait(int ms, std::vector<ReadySocket>& ready);
    // Makes the wait in progress, or the next one, return at once. Safe from any thread.
    void wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pelvan
