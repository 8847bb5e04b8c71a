/*
 * Carries a signal out of its handler through a pipe: the handler writes a byte, the event loop
 * sees the read end become ready, and the callback runs there as ordinary code.
 */
#include "termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pelvan {

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe that the event loop watches.
extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void handleTerminationSignals(QObject* owner, std::function<void()> onSignal) {
    // Without a pipe no handler is installed, and the signals keep their previous effect.
    if (::pipe(signalPipe) != 0) return;
    // The write end is also non-blocking, so a full pipe cannot stall the handler.
    for (int fd : signalPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);

    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onSignal = std::move(onSignal)] {
        char buffer[16];
        // Takes up to 16 waiting bytes, so signals in quick succession may share one callback.
        [[maybe_unused]] const auto got = ::read(signalPipe[0], buffer, sizeof buffer);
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
