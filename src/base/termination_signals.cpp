#include "base/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pelvan {

namespace {

// The write end of the pipe, as a plain int: the handler touches no C++ object.
int signalWriteFd = -1;

// Only async-signal-safe work here: one byte into the pipe.
extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalWriteFd, &byte, 1);
    errno = saved;
}

}  // namespace

int catchTerminationSignals() {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    for (int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);  // a burst of signals never blocks the handler
    // Both ends are let go, never closed: a signal may come at any moment until the process
    // ends, and a write end whose read end has closed would raise SIGPIPE.
    signalWriteFd = ends[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return ends[0];
}

bool forwardTerminationSignals(std::function<void()> onSignal) {
    const int readFd = catchTerminationSignals();
    if (readFd < 0) return false;
    try {
        std::thread([readFd, onSignal = std::move(onSignal)] {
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
        // No one would read the pipe: the signals end the process as if never caught.
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        return false;
    }
    return true;
}

}  // namespace pelvan
