// SIGTERM and SIGINT end the program in order, on the user-interface thread.
#pragma once

#include <functional>

class QObject;

namespace pelvan {

// Calls `onSignal` on the user-interface thread when SIGTERM or SIGINT arrives. Called once,
// at start; what it sets up lasts until the process ends.
void handleTerminationSignals(QObject* owner, std::function<void()> onSignal);

}  // namespace pelvan
