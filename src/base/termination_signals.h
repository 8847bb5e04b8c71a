// SIGTERM and SIGINT forwarded to the program as an ordinary call (POSIX).
#pragma once

#include <functional>

namespace pelvan {

// Calls `onSignal` on a thread of its own each time SIGTERM or SIGINT arrives; the signal
// handler itself only writes a byte into a pipe. Called once, at start; what it sets up lasts
// until the process ends. False, and nothing set up, when the system gives no pipe or thread.
bool forwardTerminationSignals(std::function<void()> onSignal);

}  // namespace pelvan
