/*
 * Decides one auto-start step per call from the stored step and counters, leaving the returned
 * action to the caller.
 */
#include "gateway/auto_start.h"

namespace pelvan {

AutoStartAction AutoStart::tick(bool clientConnected, unsigned connects) {
    const bool clientSeen = clientConnected || connects != connectsAtLastTick;
    // Stored on the first tick too, so connections accepted before it are not new to the first
    // check.
    connectsAtLastTick = connects;
    switch (step) {
        case AutoStartStep::NotBegun:
            step = AutoStartStep::Waiting;
            checks = 0;
            return AutoStartAction::ActivateServer;
        case AutoStartStep::Waiting:
            // Tested before clientSeen: six clientless checks raise the count from 0 to 6, and the
            // next tick gives up even if a client has just connected.
            if (checks > kAutoStartMaxChecks) return AutoStartAction::EnterServiceMode;
            if (clientSeen)
                step = AutoStartStep::ClientSeen;
            else
                ++checks;
            return AutoStartAction::KeepWaiting;
        case AutoStartStep::ClientSeen: break;
    }
    return AutoStartAction::StartCycle;
}

}  // namespace pelvan
