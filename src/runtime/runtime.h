// The program without a front-end: the gateway, the operator's switches as core state, the
// auto-start's program side, the shutdown order and the exit status, and the event loop of a
// headless run. Each program's main builds one runtime and at most one front-end: the window
// builds on it (TForm4), a headless run (the Linux service, the Windows service, tests) runs
// runHeadless().
#pragma once

#include "acquisition/cycle_ui.h"
#include "gateway/gateway.h"
#include "net/event_loop.h"
#include "runtime/headless_cycle_ui.h"
#include "runtime/operator_switches.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace pelvan {

class Runtime {
public:
    // `executablePath` gives the base name of the files (Pelvan.txt, adresListIPall.txt ...);
    // the working directory is the current directory. Nothing is loaded yet.
    explicit Runtime(std::string executablePath);
    // The same for a front-end that shows the acquisition's steps: `frontEnd` is what the cycle
    // and the controller connection see (STOP, the switches, the waits, the error message).
    Runtime(std::string executablePath, CycleUi& frontEnd);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs the gateway without any front-end: the loads at start, the auto-start (server
    // activated at its first tick, polling once a Modbus client appears, however late), until
    // requestShutdown(); then the ordered end (turns end as with STOP, Pelvan.txt saved).
    // Returns the exit status: 0 after an ordered end, 1 when the save failed or the unattended
    // polling failed. Builds no toolkit object. Blocks the calling thread; its timers run on the
    // runtime's own event loop.
    int runHeadless();

    // Thread-safe, callable from any thread at any time, also before runHeadless() runs or
    // after it returned: the ordered end begins at once (a wait in progress fails).
    void requestShutdown();

    // Every error that the headless run reports (the standard error message without a window,
    // the failures it goes on after, and the Modbus server's end should its loop fail) goes to
    // stderr with its time stamp and, when set, also to this handler (on the thread that
    // reports it: the server's own for the server's end). Set before runHeadless().
    void setErrorHandler(std::function<void(const std::string&)> handler);

    // What a front-end works with.
    Gateway& gateway() { return gateway_; }
    OperatorSwitches& switches() { return switches_; }
    // A termination was requested (requestShutdown, endTurnsNow), or the unattended polling
    // failed without anyone to see the window.
    bool shutdownRequested() const { return shutdownRequested_.load(); }
    // The ordered end begins on the runtime's own thread (a front-end's termination): the
    // wait in progress fails at once, and STOP holds for the acquisition from now on.
    void endTurnsNow();
    // The exit status of the ordered end: 1 when the last save of the parameters failed or the
    // unattended polling failed without anyone to see the window, 0 otherwise.
    int exitStatus() const { return saveFailed_ || pollingFailed_ ? 1 : 0; }

    // The end's save of the parameters: writes them; a file not loaded at start stays as it was
    // (stderr says so) unless `overwriteNotLoaded`. Returns the standard error message when the
    // write failed (the exit status is then 1); empty otherwise.
    std::string saveParameters(bool overwriteNotLoaded);
    // Why the activation of the Modbus server failed with `e`, in Polish, with the port.
    std::string activationFault(const std::exception& e) const;
    // The auto-start's activation of the Modbus server, and each retry of a port that could not
    // be bound (the port in use, no permission: tried again every kPortRetryMs, said once in the
    // log and on stderr, and again once it listens).
    struct Activation {
        bool listening = false;
        std::string error;  // the standard error message: waiting would not mend it
        std::string said;   // for the status line: the port is retried, or listens at last
    };
    Activation activateForAutoStart();
    // The message of the service mode when the parameters file was not loaded at start; empty
    // when it was.
    std::string parametersNotLoadedNotice() const;
    // The unattended polling ended on an error without anyone to see the window: the program
    // ends in order, with status 1 (a service manager may restart it).
    void unattendedPollingFailed();

private:
    friend class HeadlessCycleUi;

    // Runs the loop until `ms` from now, or until a termination request wakes it.
    void runLoopFor(int ms);
    // The shutdown request's work on the runtime's thread.
    void onShutdownRequested();
    // The work of one 100 ms tick of a headless run.
    void tick();
    void autoStartTick();
    // activateForAutoStart() without a window: its error reported.
    void activateHeadless();
    // The standard error message without a window: the log, stderr and the error handler.
    void reportError(const std::string& text);
    // A failure the program goes on after: stderr and the error handler.
    void reportErrorOnStderr(const std::string& text);
    void logLine(const std::string& text);

    OperatorSwitches switches_;
    EventLoop loop_;  // the headless run's: the tick, the termination request, the cycle's waits
    HeadlessCycleUi headlessUi_{*this};
    Gateway gateway_;
    std::function<void(const std::string&)> errorHandler_;
    std::atomic<bool> shutdownRequested_{false};
    bool saveFailed_ = false;
    bool pollingFailed_ = false;
    std::chrono::steady_clock::time_point nextAutoStartTick_;
    bool autoStartRunning_ = true;
};

}  // namespace pelvan
