#include "net/event_poller.h"

#include "net/socket_calls.h"

#include <stdexcept>
#include <unordered_map>

namespace pelvan {

namespace {

short pollEvents(unsigned interest) {
    return static_cast<short>(((interest & kWantRead) ? POLLIN : 0) |
                              ((interest & kWantWrite) ? POLLOUT : 0));
}

unsigned readinessOf(short events) {
    return ((events & POLLIN) ? kReadable : 0u) | ((events & POLLOUT) ? kWritable : 0u) |
           ((events & POLLHUP) ? kHungUp : 0u) | ((events & (POLLERR | POLLNVAL)) ? kFailed : 0u);
}

// A UDP socket on a free loopback port, connected to itself: only its own datagram, never
// another program's, wakes the wait.
UniqueFd openWakeSocket() {
    startSockets();
    UniqueFd wake(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* self = reinterpret_cast<sockaddr*>(&address);
    u_long nonBlocking = 1;
    if (!wake || ::bind(wake.get(), self, length) != 0 || ::getsockname(wake.get(), self, &length) != 0 ||
        ::connect(wake.get(), self, length) != 0 || ::ioctlsocket(wake.get(), FIONBIO, &nonBlocking) != 0)
        throw std::runtime_error(socketErrorText(lastSocketError()));
    return wake;
}

}  // namespace

struct EventPoller::State {
    UniqueFd wake;
    std::unordered_map<UniqueFd::Handle, short> watched;  // socket: the events asked for
    // The sockets of the last wait: the wake socket, then those asking for anything.
    std::vector<PollEntry> entries;
};

EventPoller::EventPoller() : state_(std::make_unique<State>()) { state_->wake = openWakeSocket(); }

EventPoller::~EventPoller() = default;

bool EventPoller::add(UniqueFd::Handle socket, unsigned interest) {
    state_->watched[socket] = pollEvents(interest);
    return true;
}

bool EventPoller::change(UniqueFd::Handle socket, unsigned interest) { return add(socket, interest); }

void EventPoller::remove(UniqueFd::Handle socket) { state_->watched.erase(socket); }

// WSAPoll is given the whole set at each wait; a socket that asks for nothing is left out, as
// WSAPoll would still report its hang-up.
bool EventPoller::wait(int ms, std::vector<ReadySocket>& ready) {
    ready.clear();
    std::vector<PollEntry>& entries = state_->entries;
    entries.clear();
    entries.push_back({state_->wake.get(), POLLIN, 0});
    for (const auto& [socket, events] : state_->watched) {
        if (events != 0) entries.push_back({socket, events, 0});
    }
    if (pollSockets(entries.data(), entries.size(), ms) < 0) return false;
    if (entries[0].revents != 0) {
        char drained[64];
        while (::recv(state_->wake.get(), drained, sizeof drained, 0) > 0) {
        }
    }
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].revents != 0) ready.push_back({entries[i].fd, readinessOf(entries[i].revents)});
    }
    return true;
}

void EventPoller::wake() {
    const char byte = 1;
    ::send(state_->wake.get(), &byte, 1, 0);
}

}  // namespace pelvan
