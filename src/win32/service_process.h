// Pelvan.exe as the Windows service "Pelvan", when the service control manager starts it with
// /service: headless in %ProgramData%\Pelvan, no window and no console. Stop, shutdown and
// pre-shutdown end it in order (the turn in progress ends, Pelvan.txt is saved), and the
// gateway's exit status becomes the service's exit code.
#pragma once

#include <string>

namespace pelvan {

// Hands the process to the service control manager and runs the service until it has stopped;
// `executable` is Pelvan.exe's full path. Returns the process's exit status: the gateway's (0
// after an ordered end), or 1 when the process was not started by the service control manager
// (said in a message box: such a start comes from a person).
int runAsService(const std::string& executable);

}  // namespace pelvan
