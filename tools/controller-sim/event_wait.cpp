/*
 * Waits for socket events with epoll and turns SIGINT and SIGTERM into something the same wait can
 * report. StopRequest blocks both signals and offers them as a readable descriptor, to be watched
 * like any socket. Registrations live in the kernel's epoll set; SocketWatch itself holds only the
 * events of the latest wait.
 */
#include "event_wait.h"

#include "net/socket_calls.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace pelvan::sim {

namespace {

constexpr int kMaxEvents = 256;

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Reads errno, so it has to be called straight after the call that failed.
std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + socketErrorText(errno));
}

}  // namespace

StopRequest::StopRequest() {
    // Blocked, the signals wait in the signalfd until the event loop reads them.
    const sigset_t signals = stopSignals();
    // Threads started later inherit this mask. One with the signals unblocked could still be ended
    // by them.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    handle_ = UniqueFd(signalfd(-1, &signals, SFD_CLOEXEC));
    if (!handle_) throw systemError("signalfd");
    // A reader of stdout or stderr that went away does not end the process either.
    std::signal(SIGPIPE, SIG_IGN);
}

StopRequest::~StopRequest() = default;

Socket StopRequest::handle() const { return handle_.get(); }

std::string StopRequest::reason() {
    signalfd_siginfo info{};
    // The descriptor is a blocking one, so a call before it is readable waits for a signal. Each
    // read takes one pending signal away.
    if (read(handle_.get(), &info, sizeof info) != sizeof info) return {};
    return info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
}

SocketWatch::SocketWatch() : poller_(epoll_create1(EPOLL_CLOEXEC)) {
    if (!poller_) throw systemError("epoll_create1");
}

SocketWatch::~SocketWatch() = default;

bool SocketWatch::watch(Socket socket, uint64_t tag, bool read, bool write) {
    epoll_event ev{};
    ev.events = (read ? uint32_t{EPOLLIN} : 0u) | (write ? uint32_t{EPOLLOUT} : 0u);
    ev.data.u64 = tag;
    // Changing comes first and adding only when the socket is not registered yet, so callers need
    // not keep track of which case applies.
    if (epoll_ctl(poller_.get(), EPOLL_CTL_MOD, socket, &ev) == 0) return true;
    return errno == ENOENT && epoll_ctl(poller_.get(), EPOLL_CTL_ADD, socket, &ev) == 0;
}

void SocketWatch::forget(Socket socket) { epoll_ctl(poller_.get(), EPOLL_CTL_DEL, socket, nullptr); }

const std::vector<SocketWatch::Event>& SocketWatch::wait(int ms) {
    epoll_event ready[kMaxEvents];
    // Sockets beyond the first 256 ready ones are not lost: the watch is level-triggered, so a
    // later wait reports them.
    const int n = epoll_wait(poller_.get(), ready, kMaxEvents, ms);
    if (n < 0 && errno != EINTR) throw systemError("epoll_wait");
    events_.clear();
    for (int i = 0; i < n; ++i) {
        const uint32_t e = ready[i].events;
        events_.push_back(
            {ready[i].data.u64, (e & EPOLLIN) != 0, (e & EPOLLOUT) != 0, (e & (EPOLLHUP | EPOLLERR)) != 0});
    }
    return events_;
}

void shutdownSending(Socket socket) { ::shutdown(socket, SHUT_WR); }

bool outOfSockets(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace pelvan::sim
