/*
 * Turns a termination signal into an ordinary Qt event by watching the descriptor from
 * catchTerminationSignals; a negative descriptor leaves nothing set up.
 */
#include "qt/termination_signals.h"

#include "base/termination_signals.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace pelvan {

void handleTerminationSignals(QObject* owner, std::function<void()> onSignal) {
    const int readFd = catchTerminationSignals();
    if (readFd < 0) return;
    auto* notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [readFd, onSignal = std::move(onSignal)] {
        char buffer[16];
        // Unread bytes would make the notifier fire again and again.
        [[maybe_unused]] const auto got = ::read(readFd, buffer, sizeof buffer);
        onSignal();
    });
}

}  // namespace pelvan
