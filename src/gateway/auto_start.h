// The auto-start sequence as a small state machine that tests can step without a timer: the
// checks for a Modbus client, which go on after the service mode has opened by itself, and the
// retries of a Modbus port that could not be bound.
#pragma once

#include <chrono>
#include <optional>

namespace pelvan {

// The tick after six checks without a client opens the service mode.
inline constexpr int kAutoStartMaxChecks = 5;
inline constexpr int kAutoStartFirstIntervalMs = 4500;
inline constexpr int kAutoStartIntervalMs = 2000;
inline constexpr int kPortRetryMs = 5000;  // a Modbus port that could not be bound is tried again after this

enum class AutoStartStep {
    NotBegun,     // the first tick activates the Modbus server
    Waiting,      // waiting for a Modbus client, the window compact
    ServiceMode,  // the service mode opened without a client: still waiting for one, however late
    ClientSeen,   // start the acquisition cycle at the next tick
    Operator,     // the operator has taken over: the sequence starts nothing more
};

enum class AutoStartAction {
    ActivateServer,   // set the timer to kAutoStartIntervalMs, activate the Modbus server
    KeepWaiting,      // nothing but letting the window handle its events
    OpenServiceMode,  // open the service mode; the timer goes on ticking
    StartCycle,       // hide the window, stop the timer, run the acquisition cycle
    Nothing,          // the sequence has ended
};

struct AutoStart {
    using Clock = std::chrono::steady_clock;

    AutoStartStep step = AutoStartStep::NotBegun;
    int checks = 0;                   // checks made without a client while waiting
    unsigned connectsAtLastTick = 0;  // the server's count of accepted connections at the last tick
    bool openedServiceMode = false;   // the sequence has opened the service mode by itself
    // While the port the auto-start activated could not be bound: when it is tried again.
    std::optional<Clock::time_point> nextBindAttempt;

    // One tick of Timer2: advances the step and the checks and says what the window must do.
    // `clientConnected`: at least one Modbus client is connected now; `connects`: how many
    // connections the server has accepted so far. A check sees a client when one is connected
    // or one has connected since the previous tick, so a client that opens a connection per
    // read and closes it again between two checks counts too.
    AutoStartAction tick(bool clientConnected, unsigned connects);

    // "Zatrzymaj.." or START: the operator decides, and the sequence starts nothing more,
    // wherever it stands.
    void operatorTookOver() { step = AutoStartStep::Operator; }
    // The operator has clicked or changed something in the window. In the service mode that the
    // sequence opened by itself, and after a late client was seen there, the operator then
    // decides; before, the window is compact and only "Zatrzymaj.." ends the sequence. True when
    // the sequence has ended now.
    bool operatorActed();

    // The auto-start's activation could not bind the port (in use, no permission) at `now`: it
    // is tried again kPortRetryMs later. True at the first failure, the one to be said.
    bool bindFailed(Clock::time_point now);
    // True when the port is due to be tried again at `now`.
    bool bindRetryDue(Clock::time_point now) const { return nextBindAttempt && now >= *nextBindAttempt; }
    // The server listens, or the operator pressed "Stop active": no more attempts.
    void endBindRetry() { nextBindAttempt.reset(); }
};

}  // namespace pelvan
