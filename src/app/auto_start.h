// The auto-start sequence as a small state machine that tests can step without a timer.
#pragma once

namespace pelvan {

inline constexpr int kAutoStartNotBegun = 0;
inline constexpr int kAutoStartWaiting = 1;    // waiting for a Modbus client
inline constexpr int kAutoStartClientSeen = 2; // start the acquisition cycle at the next tick
inline constexpr int kAutoStartMaxChecks = 5;  // the tick after six checks without a client gives up
inline constexpr int kAutoStartFirstIntervalMs = 4500;
inline constexpr int kAutoStartIntervalMs = 2000;

enum class AutoStartAction {
    ActivateServer,    // set the timer to kAutoStartIntervalMs, activate the Modbus server
    KeepWaiting,       // nothing but letting the window handle its events
    EnterServiceMode,  // stop the timer, enter the service mode
    StartCycle,        // hide the window, stop the timer, run the acquisition cycle
    Nothing,
};

// One tick of Timer2: advances `step` and `checks` and says what the window must do.
// `clientConnected`: at least one Modbus client is connected now.
AutoStartAction autoStartTick(int& step, int& checks, bool clientConnected);

}  // namespace pelvan
