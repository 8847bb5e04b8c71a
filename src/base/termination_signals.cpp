#include "base/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pelvan {

namespace {

// The write end of the pipe from the signal handler to the forwarding thread, as a plain int:
// the handler touches no C++ object.
int signalWriteFd = -1;

// Only async-signal-safe work here: one byte into the pipe.
extern "C" void forwardTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalWriteFd, &byte, 1);
    errno = saved;
}

}  // namespace

bool forwardTerminationSignals(std::function<void()> onSignal) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    for (int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);  // a burst of signals never blocks the handler
    try {
        // The thread and both ends live until the process ends: a signal may come at any
        // moment, and a write end whose read end has closed would raise SIGPIPE.
        std::thread([readFd = ends[0], onSignal = std::move(onSignal)] {
            for (;;) {
                char buffer[16];
                const auto got = ::read(readFd, buffer, sizeof buffer);
                if (got > 0)
                    onSignal();
                else if (got == 0 || errno != EINTR)
                    return;
            }
        }).detach();
    } catch (const std::system_error&) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    signalWriteFd = ends[1];
    struct sigaction action {};
    action.sa_handler = forwardTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

}  // namespace pelvan
