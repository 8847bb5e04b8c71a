// SIGTERM and SIGINT end the program in order, on the user-interface thread.
#pragma once

#include <functional>

class QObject;

namespace pelvan {

// Calls `onSignal` on the user-interface thread when SIGTERM or SIGINT arrives.
void handleTerminationSignals(QObject* owner, std::function<void()> onSignal);

}  // namespace pelvan
