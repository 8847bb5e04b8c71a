#include "qt/termination_signals.h"

#include "net/unique_fd.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pelvan {

namespace {

// The write end of the pipe from the signal handler to the event loop, as a plain int: the
// handler touches no C++ object.
int signalWriteFd = -1;

// Only async-signal-safe work here: one byte into the pipe that the event loop watches.
extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalWriteFd, &byte, 1);
}

}  // namespace

void handleTerminationSignals(QObject* owner, std::function<void()> onSignal) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    for (int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
    // Both ends are let go, never closed: a signal may come at any moment until the process
    // ends, and a write end whose read end has closed would raise SIGPIPE.
    signalWriteFd = writeEnd.release();
    const int readFd = readEnd.release();
    auto* notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [readFd, onSignal = std::move(onSignal)] {
        char buffer[16];
        [[maybe_unused]] const auto got = ::read(readFd, buffer, sizeof buffer);
        onSignal();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace pelvan
