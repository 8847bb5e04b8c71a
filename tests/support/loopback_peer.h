// Scripted TCP peers on loopback for the client and acquisition tests: a listener on its own
// 127.0.0.x address (or ::1) and a system-chosen port that runs a script for each accepted
// connection, one connection at a time, on a thread of its own. The address helpers below take
// either family too.
#pragma once

#include "net/unique_fd.h"
#include "support/wait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace pelvan::test {

// A connected socket as a script gets it (a descriptor; a SOCKET on Windows).
using Socket = UniqueFd::Handle;

// Script helpers for a connected socket; each fails (false, "") once the connection is gone or
// the script's peer is being destroyed, so a script never outlives its test. A send that the
// client has not taken within 10 s has failed too. They serve blocking sockets as well (the
// test's own clients).
bool sendAll(Socket fd, const std::string& bytes);
// Reads until `terminator` has arrived; returns what came, terminator included, or "" when
// the connection ended first.
std::string readUntil(Socket fd, const std::string& terminator);
// Reads until the client closes the connection; returns what came.
std::string waitForClose(Socket fd);

class LoopbackPeer {
public:
    using Script = std::function<void(Socket fd)>;

    // Listens at `address` (a 127.0.0.0/8 text, or ::1) on `port`, 0 for a free one.
    LoopbackPeer(const std::string& address, Script script, uint16_t port = 0);
    ~LoopbackPeer();  // stops accepting; the running script's waits fail, so it returns
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    // Connections whose script has returned (the socket is closed by then).
    int finishedConnections() const { return finished_.load(); }
    // Waits until `count` connections have finished; false after `patience`.
    bool waitForConnections(int count, std::chrono::milliseconds patience = kPatience);

private:
    void run();

    std::string address_;
    Script script_;
    UniqueFd listenFd_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};  // the next accepted connection is the destructor's
    std::atomic<int> finished_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

// A loopback address and port at which nothing listens: connecting is refused at once.
// The port stays reserved (bound, not listening) while the object lives.
class RefusingAddress {
public:
    explicit RefusingAddress(const std::string& address, uint16_t port = 0);
    uint16_t port() const { return port_; }

private:
    UniqueFd fd_;
    uint16_t port_ = 0;
};

// A TCP port free on 127.0.0.1 right now, chosen at random below every system's ephemeral range
// (Linux from 32768, Windows from 49152): a test's own connections never take it as their local
// port while the gateway it starts has yet to bind it. Nothing keeps another program from taking
// it next.
uint16_t freeLoopbackPort();

// A loopback listener whose accept queue is full and never served: a further connect is
// neither accepted nor refused, so it runs into its time-out.
class SilentAddress {
public:
    explicit SilentAddress(const std::string& address, uint16_t port = 0);
    uint16_t port() const { return port_; }

private:
    UniqueFd listenFd_;
    UniqueFd fillerFd_;
    uint16_t port_ = 0;
};

}  // namespace pelvan::test
