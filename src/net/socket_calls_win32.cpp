#include "net/socket_calls.h"

#include <mstcpip.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace pelvan {

namespace {

// TCP_KEEPCNT of Windows 10 version 1703 and later, which MinGW's headers lack.
constexpr int kTcpKeepCount = 16;

// The texts of the Winsock errors a connection or a listener meets, worded as POSIX systems
// word them, so that a log line reads the same on both platforms.
struct ErrorText {
    int error;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {WSAEINTR, "Interrupted system call"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {WSAEINPROGRESS, "Operation now in progress"},
    {WSAEALREADY, "Operation already in progress"},
    {WSAENOTSOCK, "Socket operation on non-socket"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEPROTONOSUPPORT, "Protocol not supported"},
    {WSAEOPNOTSUPP, "Operation not supported"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEISCONN, "Transport endpoint is already connected"},
    {WSAENOTCONN, "Transport endpoint is not connected"},
    {WSAESHUTDOWN, "Cannot send after transport endpoint shutdown"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAEPROCLIM, "Too many processes"},
    {WSASYSNOTREADY, "Network subsystem is unavailable"},
    {WSAVERNOTSUPPORTED, "Winsock version not supported"},
    {WSANOTINITIALISED, "Winsock not initialised"},
    {WSAHOST_NOT_FOUND, "Unknown host"},
    {WSATRY_AGAIN, "Host name lookup failure"},
};

}  // namespace

// A second thread arriving during the first call waits until WSAStartup has returned, so it cannot
// open a socket too early. A failed start is printed once and not tried again, because the lambda
// returns normally and the flag counts as done; opening a socket then fails in its turn.
void startSockets() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        // Never undone: sockets are used until the process ends.
        if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
            std::fprintf(stderr, "Pelvan: Winsock cannot start: %s\n", socketErrorText(error).c_str());
        }
    });
}

UniqueFd openStreamSocket(int family, bool nonBlocking) {
    startSockets();
    // Not inherited: the process starts no child that could keep a connection open.
    UniqueFd socket(::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    // FIONBIO takes 1 for non-blocking and 0 for blocking, which a new socket already is.
    u_long mode = nonBlocking ? 1 : 0;
    if (socket && ::ioctlsocket(socket.get(), FIONBIO, &mode) != 0) {
        // Closing the socket may overwrite the thread's last error, so the code is saved first and
        // put back for lastSocketError to find.
        const int error = ::WSAGetLastError();
        socket.reset();
        ::WSASetLastError(error);
    }
    return socket;
}

UniqueFd acceptConnection(UniqueFd::Handle listener) {
    // The connection takes the listener's blocking mode.
    return UniqueFd(::accept(listener, nullptr, nullptr));
}

// Winsock keeps this per thread and a later call may replace it, so read it straight after the
// failure.
int lastSocketError() { return ::WSAGetLastError(); }

std::string socketErrorText(int error) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.error == error) return entry.text;
    }
    // A code outside the table still shows its number: 10039 gives "Winsock error 10039".
    return "Winsock error " + std::to_string(error);
}

bool mustWait(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

// Winsock reports a connect under way as WSAEWOULDBLOCK, where POSIX has EINPROGRESS. The same
// code also satisfies mustWait, so which predicate applies depends on the call that failed.
bool connectInProgress(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

// Binding to a port that another socket holds exclusively fails with WSAEACCES, so that counts as
// in use too; a bind refused for lack of permission reads the same.
bool addressInUse(int error) { return error == WSAEADDRINUSE || error == WSAEACCES; }

bool acceptAgain(int error) { return error == WSAECONNRESET || error == WSAEINTR; }

bool outOfDescriptors(int error) { return error == WSAEMFILE || error == WSAENOBUFS; }

bool noIpv6(int error) { return error == WSAEADDRNOTAVAIL || error == WSAEAFNOSUPPORT; }

int pollSockets(PollEntry* entries, std::size_t count, int ms) {
    // SOCKET_ERROR is -1, so the result needs no translation.
    return ::WSAPoll(entries, static_cast<ULONG>(count), ms);
}

long sendBytes(UniqueFd::Handle socket, const char* data, std::size_t size) {
    // Winsock raises no signal for a closed connection; a send takes at most INT_MAX bytes.
    const int chunk = size > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
    // The count returned may be below `size`; the rest is left for the caller to send.
    return ::send(socket, data, chunk, 0);
}

long receiveBytes(UniqueFd::Handle socket, char* data, std::size_t size, bool peek) {
    // The socket is non-blocking: recv never waits.
    const int chunk = size > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
    return ::recv(socket, data, chunk, peek ? MSG_PEEK : 0);
}

int pendingSocketError(UniqueFd::Handle socket) {
    int error = 0;
    int length = sizeof error;
    // When the query itself fails, its own error is returned, so 0 is left to mean that the socket
    // has none.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return ::WSAGetLastError();
    return error;
}

void setSocketOption(UniqueFd::Handle socket, int level, int name, int value) {
    ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

void setListenerAddressUse(UniqueFd::Handle socket) {
    // Takes effect only when set before the socket is bound.
    setSocketOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

void setKeepAlive(UniqueFd::Handle socket, int idleSeconds, int intervalSeconds, int probes) {
    tcp_keepalive settings{};
    settings.onoff = 1;
    // Winsock counts both times in milliseconds: 60 seconds become 60000.
    settings.keepalivetime = static_cast<ULONG>(idleSeconds) * 1000;
    settings.keepaliveinterval = static_cast<ULONG>(intervalSeconds) * 1000;
    // Required by WSAIoctl when no OVERLAPPED is given, though the count is not used.
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
               nullptr);
    // Refused before Windows 10 version 1703, which gives up after 10 probes.
    setSocketOption(socket, IPPROTO_TCP, kTcpKeepCount, probes);
}

}  // namespace pelvan
