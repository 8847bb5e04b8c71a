/*
 * Wraps the Linux socket calls and sorts errno values into the questions a caller asks, such as
 * whether to wait or to accept again. lastSocketError() has to be read right after the failed
 * call, before another one changes errno. New sockets are close-on-exec from their creation, so a
 * program started meanwhile by another thread cannot inherit them.
 */
#include "net/socket_calls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace pelvan {

void startSockets() {}

UniqueFd openStreamSocket(int family, bool nonBlocking) {
    return UniqueFd(::socket(family, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0) | SOCK_CLOEXEC, 0));
}

UniqueFd acceptConnection(UniqueFd::Handle listener) {
    // On Linux an accepted socket does not take over the listener's non-blocking mode, so it is
    // passed on here.
    const int flags = (::fcntl(listener, F_GETFL) & O_NONBLOCK) ? SOCK_NONBLOCK : 0;
    return UniqueFd(::accept4(listener, nullptr, nullptr, flags | SOCK_CLOEXEC));
}

int lastSocketError() { return errno; }

std::string socketErrorText(int error) { return std::strerror(error); }

bool mustWait(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// A connect interrupted by a signal goes on in the background, just as after EINPROGRESS.
bool connectInProgress(int error) { return error == EINPROGRESS || error == EINTR; }

bool addressInUse(int error) { return error == EADDRINUSE; }

bool acceptAgain(int error) { return error == EINTR || error == ECONNABORTED; }

bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool noIpv6(int error) { return error == EADDRNOTAVAIL || error == EAFNOSUPPORT; }

int pollSockets(PollEntry* entries, std::size_t count, int ms) {
    const int n = ::poll(entries, count, ms);
    // An interrupted wait looks like a timeout to the caller, and may end before `ms` has passed.
    return n < 0 && errno == EINTR ? 0 : n;
}

long sendBytes(UniqueFd::Handle socket, const char* data, std::size_t size) {
    // Without the flag, sending on a connection the peer has closed could raise SIGPIPE, which by
    // default ends the process.
    return ::send(socket, data, size, MSG_NOSIGNAL);
}

long receiveBytes(UniqueFd::Handle socket, char* data, std::size_t size, bool peek) {
    // MSG_DONTWAIT keeps this call from blocking even on a blocking socket.
    return ::recv(socket, data, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
}

int pendingSocketError(UniqueFd::Handle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the same error is not given twice.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

void setSocketOption(UniqueFd::Handle socket, int level, int name, int value) {
    ::setsockopt(socket, level, name, &value, sizeof value);
}

void setListenerAddressUse(UniqueFd::Handle socket) { setSocketOption(socket, SOL_SOCKET, SO_REUSEADDR, 1); }

void setKeepAlive(UniqueFd::Handle socket, int idleSeconds, int intervalSeconds, int probes) {
    // With 60 seconds idle, an interval of 10 and 3 probes, a silent peer is given up after about
    // 90 seconds.
    setSocketOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    setSocketOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds);
    setSocketOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds);
    setSocketOption(socket, IPPROTO_TCP, TCP_KEEPCNT, probes);
}

}  // namespace pelvan
