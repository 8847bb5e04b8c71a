// The socket calls that differ between POSIX sockets and Winsock, one small function each, with
// a form per platform (socket_calls.cpp, socket_calls_win32.cpp). The client and the listening
// socket are written once against them; the system's headers for the calls that both platforms
// share (getaddrinfo, inet_pton, setsockopt, ...) come in through here.
#pragma once

#include "net/unique_fd.h"

#include <cstddef>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace pelvan {

#ifdef _WIN32
using SocketLength = int;
using PollEntry = WSAPOLLFD;
#else
using SocketLength = socklen_t;
using PollEntry = pollfd;
#endif

// Makes the platform's sockets ready for use (Windows: WSAStartup, once per process; POSIX:
// nothing). Safe from any thread; the socket functions below call it themselves.
void startSockets();

// A TCP socket of `family` (AF_INET, AF_INET6), non-blocking unless `nonBlocking` is false,
// that child processes do not inherit; empty on failure, when lastSocketError() says why.
UniqueFd openStreamSocket(int family, bool nonBlocking = true);
// A connection taken from `listener`, blocking as the listener is, not inherited by child
// processes; empty on failure (lastSocketError()).
UniqueFd acceptConnection(UniqueFd::Handle listener);
// The error of the last socket call that failed on this thread (errno, WSAGetLastError()).
int lastSocketError();
// "Connection refused": the system's text on POSIX, our own table on Windows.
std::string socketErrorText(int error);

// The error means a non-blocking call would have had to wait (or was interrupted): try again
// once the socket is ready.
bool mustWait(int error);
// A non-blocking connect is under way: wait for the socket to become writable.
bool connectInProgress(int error);
bool addressInUse(int error);
// An accept failed for a connection that was gone before it was taken, or was interrupted: the
// next one may be taken at once.
bool acceptAgain(int error);
// An accept failed for want of descriptors or memory.
bool outOfDescriptors(int error);
// The system has no IPv6 (a dual-stack listener falls back to IPv4 alone).
bool noIpv6(int error);

// Waits at most `ms` for the events of `count` entries; the number of entries with events, 0
// when none came in time (or a signal interrupted the wait), -1 on failure (lastSocketError()).
int pollSockets(PollEntry* entries, std::size_t count, int ms);
// Sends what the socket takes now, without SIGPIPE; the bytes sent, or -1.
long sendBytes(UniqueFd::Handle socket, const char* data, std::size_t size);
// Receives what has arrived, without waiting; the bytes received, 0 at the end of the stream,
// or -1. `peek` leaves them in the socket.
long receiveBytes(UniqueFd::Handle socket, char* data, std::size_t size, bool peek = false);
// The error a non-blocking connect ended with (SO_ERROR); 0 when it succeeded.
int pendingSocketError(UniqueFd::Handle socket);
// An integer socket option; a failure is ignored.
void setSocketOption(UniqueFd::Handle socket, int level, int name, int value);
// A listener may be bound again at once after a restart, and no other program binds its port
// beside it (POSIX: SO_REUSEADDR; Windows: SO_EXCLUSIVEADDRUSE, its SO_REUSEADDR lets another
// socket take the port over).
void setListenerAddressUse(UniqueFd::Handle socket);
// TCP keep-alive: the first probe after `idleSeconds` of silence, then every `intervalSeconds`,
// given up after `probes` unanswered ones (on Windows before 10 version 1703, after the
// system's fixed count of 10).
void setKeepAlive(UniqueFd::Handle socket, int idleSeconds, int intervalSeconds, int probes);

}  // namespace pelvan
