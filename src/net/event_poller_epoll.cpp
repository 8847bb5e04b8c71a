/*
 * Turns epoll into the loop's wait, with an eventfd registered next to the sockets so that another
 * thread can end it. The constructor registers the eventfd through add() once both descriptors
 * exist, and wait() tells it from the sockets by its number. Registration is level-triggered: what
 * a handler leaves unread is reported again at the next wait.
 */
#include "net/event_poller.h"

#include "net/socket_calls.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pelvan {

namespace {

// The most events one wait takes; more ready sockets are taken at the next wait.
constexpr int kMaxEventsPerWait = 256;

// An interest of 0 leaves the socket registered, and epoll still reports a hang-up or an error on
// it.
uint32_t epollEvents(unsigned interest) {
    return ((interest & kWantRead) ? uint32_t{EPOLLIN} : 0u) |
           ((interest & kWantWrite) ? uint32_t{EPOLLOUT} : 0u);
}

unsigned readinessOf(uint32_t events) {
    return ((events & EPOLLIN) ? kReadable : 0u) | ((events & EPOLLOUT) ? kWritable : 0u) |
           ((events & EPOLLHUP) ? kHungUp : 0u) | ((events & EPOLLERR) ? kFailed : 0u);
}

}  // namespace

struct EventPoller::State {
    UniqueFd epoll;
    UniqueFd wake;  // an eventfd, watched for reading, counted up by wake()
    epoll_event events[kMaxEventsPerWait];
};

EventPoller::EventPoller() : state_(std::make_unique<State>()) {
    state_->epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    state_->wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state_->epoll || !state_->wake || !add(state_->wake.get(), kWantRead))
        throw std::runtime_error(socketErrorText(errno));
}

EventPoller::~EventPoller() = default;

bool EventPoller::add(UniqueFd::Handle socket, unsigned interest) {
    epoll_event event{};
    event.events = epollEvents(interest);
    event.data.fd = socket;
    return ::epoll_ctl(state_->epoll.get(), EPOLL_CTL_ADD, socket, &event) == 0;
}

bool EventPoller::change(UniqueFd::Handle socket, unsigned interest) {
    epoll_event event{};
    event.events = epollEvents(interest);
    event.data.fd = socket;
    return ::epoll_ctl(state_->epoll.get(), EPOLL_CTL_MOD, socket, &event) == 0;
}

void EventPoller::remove(UniqueFd::Handle socket) {
    ::epoll_ctl(state_->epoll.get(), EPOLL_CTL_DEL, socket, nullptr);
}

bool EventPoller::wait(int ms, std::vector<ReadySocket>& ready) {
    ready.clear();
    const int n = ::epoll_wait(state_->epoll.get(), state_->events, kMaxEventsPerWait, ms);
    // A signal gives true with `ready` empty, so the loop finishes a normal round and works out
    // its timeout afresh.
    if (n < 0) return errno == EINTR;
    for (int i = 0; i < n; ++i) {
        const epoll_event& event = state_->events[i];
        if (event.data.fd != state_->wake.get()) {
            ready.push_back({event.data.fd, readinessOf(event.events)});
            continue;
        }
        uint64_t count = 0;
        // One read sets the counter back to zero, however many wake() calls raised it; left
        // unread, it would end the next wait at once.
        while (::read(state_->wake.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    return true;
}

void EventPoller::wake() {
    const uint64_t one = 1;
    // The count stays until it is read, so a wake() that comes before the wait begins is not lost.
    while (::write(state_->wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace pelvan
