// The auto-start sequence as a small state machine that tests can step without a timer.
#pragma once

namespace pelvan {

inline constexpr int kAutoStartMaxChecks = 5;  // the tick after six checks without a client gives up
inline constexpr int kAutoStartFirstIntervalMs = 4500;
inline constexpr int kAutoStartIntervalMs = 2000;

enum class AutoStartStep {
    NotBegun,    // the first tick activates the Modbus server
    Waiting,     // waiting for a Modbus client
    ClientSeen,  // start the acquisition cycle at the next tick
};

enum class AutoStartAction {
    ActivateServer,    // set the timer to kAutoStartIntervalMs, activate the Modbus server
    KeepWaiting,       // nothing but letting the window handle its events
    EnterServiceMode,  // stop the timer, enter the service mode
    StartCycle,        // hide the window, stop the timer, run the acquisition cycle
};

struct AutoStart {
    AutoStartStep step = AutoStartStep::NotBegun;
    int checks = 0;                   // checks made without a client while waiting
    unsigned connectsAtLastTick = 0;  // the server's count of accepted connections at the last tick

    // One tick of Timer2: advances the step and the checks and says what the window must do.
    // `clientConnected`: at least one Modbus client is connected now; `connects`: how many
    // connections the server has accepted so far. A check sees a client when one is connected
    // or one has connected since the previous tick, so a client that opens a connection per
    // read and closes it again between two checks counts too.
    AutoStartAction tick(bool clientConnected, unsigned connects);
};

}  // namespace pelvan
