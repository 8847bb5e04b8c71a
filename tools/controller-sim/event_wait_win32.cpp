/*
 * Waits for socket events with WSAPoll and turns console events into a datagram the same wait can
 * report. WSAPoll remembers no sockets between calls, so SocketWatch keeps them in a map and
 * builds the poll list from it on each wait. The console handler is a plain function without an
 * object and reaches the StopRequest through two global atomics, so only one StopRequest can work
 * at a time.
 */
#include "event_wait.h"

#include "net/socket_calls.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace pelvan::sim {

namespace {

// The console control handler runs on a thread of its own: it notes the event and sends one
// datagram to the stop socket, which the event loop watches.
std::atomic<Socket> stopSocket{UniqueFd::kNone};
std::atomic<DWORD> stopEvent{CTRL_C_EVENT};

BOOL WINAPI onConsoleEvent(DWORD event) {
    // Stored before the datagram is sent, so that reason(), once it has the byte, finds the event
    // that caused it or a later one.
    stopEvent = event;
    const char byte = 1;
    // A stop socket is connected to itself.
    ::send(stopSocket, &byte, 1, 0);
    // Closing the console, logoff and shutdown end the process once this returns; there is
    // nothing to save.
    return TRUE;
}

std::runtime_error socketError(const std::string& what) {
    return std::runtime_error(what + ": " + socketErrorText(lastSocketError()));
}

}  // namespace

StopRequest::StopRequest() {
    startSockets();
    handle_ =
        UniqueFd(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!handle_) throw socketError("stop socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    const auto own = reinterpret_cast<sockaddr*>(&address);
    // The order counts: bind with port 0 lets the system choose a port, getsockname writes it into
    // address, and connect then aims the socket at itself. Being connected, it can send without
    // naming a target and receives only its own datagrams.
    if (::bind(handle_.get(), own, sizeof address) != 0 || ::getsockname(handle_.get(), own, &length) != 0 ||
        ::connect(handle_.get(), own, length) != 0 ||
        ::ioctlsocket(handle_.get(), FIONBIO, &nonBlocking) != 0)
        throw socketError("stop socket");
    // Set before the handler is registered; an event arriving in between would otherwise find no
    // socket to send to.
    stopSocket = handle_.get();
    if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        throw std::runtime_error("SetConsoleCtrlHandler failed (error " + std::to_string(::GetLastError()) +
                                 ")");
}

StopRequest::~StopRequest() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    // The handler is removed first, and handle_ closes the socket only after this body has run.
    stopSocket = UniqueFd::kNone;
}

Socket StopRequest::handle() const { return handle_.get(); }

std::string StopRequest::reason() {
    char byte = 0;
    // The socket is non-blocking, so without a waiting datagram this returns empty instead of
    // hanging.
    if (receiveBytes(handle_.get(), &byte, 1) != 1) return {};
    switch (stopEvent.load()) {
        case CTRL_C_EVENT: return "Ctrl-C";
        case CTRL_BREAK_EVENT: return "Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "closing the console";
        case CTRL_LOGOFF_EVENT: return "logoff";
        case CTRL_SHUTDOWN_EVENT: return "shutdown";
        default: return {};
    }
}

SocketWatch::SocketWatch() { startSockets(); }

SocketWatch::~SocketWatch() = default;

bool SocketWatch::watch(Socket socket, uint64_t tag, bool read, bool write) {
    watched_[socket] = {tag, static_cast<short>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0))};
    return true;
}

// A socket left in the map after closing would go on being polled and be reported as failed
// through POLLNVAL.
void SocketWatch::forget(Socket socket) { watched_.erase(socket); }

const std::vector<SocketWatch::Event>& SocketWatch::wait(int ms) {
    std::vector<PollEntry> entries;
    entries.reserve(watched_.size());
    for (const auto& [socket, w] : watched_) entries.push_back({socket, w.events, 0});
    if (pollSockets(entries.data(), entries.size(), ms) < 0) throw socketError("WSAPoll");
    events_.clear();
    for (const PollEntry& entry : entries) {
        if (entry.revents == 0) continue;
        // at() finds its entry, since the list was built from this map and nothing changes the map
        // in between.
        events_.push_back({watched_.at(entry.fd).tag, (entry.revents & POLLRDNORM) != 0,
                           (entry.revents & POLLWRNORM) != 0,
                           (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0});
    }
    return events_;
}

void shutdownSending(Socket socket) { ::shutdown(socket, SD_SEND); }

bool outOfSockets(int error) { return error == WSAEMFILE || error == WSAENOBUFS; }

}  // namespace pelvan::sim
