// Ctrl-C, Ctrl-Break, closing the console, logoff and shutdown ask the program to end in order,
// as SIGTERM and SIGINT do on Linux.
#pragma once

namespace pelvan {

// Installs the console control handler; called once, at start. From the first event on,
// endRequested() is true and waitForEndRequest returns at once. For the close, logoff and
// shutdown events the handler then holds until the process exits, since Windows ends the
// process as soon as it returns (and at the latest after its own time-out).
void handleConsoleEvents();
// True once a console control event has come.
bool endRequested();
// Waits at most `ms` (below 0: without bound) for a console control event; true when one has
// come.
bool waitForEndRequest(int ms);

}  // namespace pelvan
