// SIGTERM and SIGINT turned into ordinary events (POSIX): the signal handler only writes a byte
// into a pipe; the program reads the pipe where it likes.
#pragma once

#include <functional>

namespace pelvan {

// Catches SIGTERM and SIGINT from now on: each one writes a byte into a pipe, whose read end
// (close-on-exec, blocking) is returned; -1, and nothing caught, when the system gives no pipe.
// Called once, at start; the pipe lasts until the process ends.
int catchTerminationSignals();

// Calls `onSignal` on a thread of its own each time SIGTERM or SIGINT arrives. Called once,
// at start, instead of catchTerminationSignals; what it sets up lasts until the process ends.
// False, and the signals left to end the process at once, when the system gives no pipe or
// thread.
bool forwardTerminationSignals(std::function<void()> onSignal);

}  // namespace pelvan
