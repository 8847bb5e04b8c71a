// Ctrl-C, Ctrl-Break, closing the console, logoff and shutdown ask the program to end in order,
// as SIGTERM and SIGINT do on Linux: where the program has a console.
#pragma once

#include <functional>

namespace pelvan {

// Installs the console control handler; called once, at start. `onEvent` runs on the handler's
// thread at each event and must only post the request to the window's thread. For the close,
// logoff and shutdown events the handler then holds until the process exits, since Windows
// ends the process as soon as it returns (and at the latest after its own time-out).
void handleConsoleEvents(std::function<void()> onEvent);

}  // namespace pelvan
