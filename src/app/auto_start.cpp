/*
 * Steps the caller's `step` from not begun through waiting to client seen, one transition per
 * call, and leaves the returned action to the caller.
 */
#include "auto_start.h"

namespace pelvan {

AutoStartAction autoStartTick(int& step, int& checks, bool clientConnected) {
    switch (step) {
        case kAutoStartNotBegun:
            step = kAutoStartWaiting;
            checks = 0;
            return AutoStartAction::ActivateServer;
        case kAutoStartWaiting:
            // Tested before `clientConnected`: six ticks without a client bring `checks` to 6, and
            // the seventh gives up.
            if (checks > kAutoStartMaxChecks) return AutoStartAction::EnterServiceMode;
            if (clientConnected) step = kAutoStartClientSeen;
            else ++checks;
            return AutoStartAction::KeepWaiting;
        case kAutoStartClientSeen:
            return AutoStartAction::StartCycle;
        default:
            return AutoStartAction::Nothing;
    }
}

}  // namespace pelvan
