#include "gateway/auto_start.h"

namespace pelvan {

AutoStartAction AutoStart::tick(bool clientConnected, unsigned connects) {
    const bool clientSeen = clientConnected || connects != connectsAtLastTick;
    connectsAtLastTick = connects;
    switch (step) {
        case AutoStartStep::NotBegun:
            step = AutoStartStep::Waiting;
            checks = 0;
            return AutoStartAction::ActivateServer;
        case AutoStartStep::Waiting:
            if (checks > kAutoStartMaxChecks) {
                step = AutoStartStep::ServiceMode;
                openedServiceMode = true;
                return AutoStartAction::OpenServiceMode;
            }
            if (clientSeen)
                step = AutoStartStep::ClientSeen;
            else
                ++checks;
            return AutoStartAction::KeepWaiting;
        case AutoStartStep::ServiceMode:
            // A late client starts the unattended polling as one that came in time does.
            if (clientSeen) step = AutoStartStep::ClientSeen;
            return AutoStartAction::KeepWaiting;
        case AutoStartStep::ClientSeen: return AutoStartAction::StartCycle;
        case AutoStartStep::Operator: break;
    }
    return AutoStartAction::Nothing;
}

bool AutoStart::operatorActed() {
    const bool inServiceMode =
        step == AutoStartStep::ServiceMode || (step == AutoStartStep::ClientSeen && openedServiceMode);
    if (inServiceMode) step = AutoStartStep::Operator;
    return inServiceMode;
}

bool AutoStart::bindFailed(Clock::time_point now) {
    const bool first = !nextBindAttempt;
    nextBindAttempt = now + std::chrono::milliseconds(kPortRetryMs);
    return first;
}

}  // namespace pelvan
