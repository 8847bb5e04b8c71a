// How Pelvan.exe was started: as the window program, by the service control manager as the
// Windows service, or by the installer to register, stop or remove that service.
#pragma once

#include <optional>
#include <string>

namespace pelvan {

enum class StartMode {
    Window,          // no switch: the window program
    Service,         // /service: the command line of the service's registration
    InstallService,  // /install-service: register (or update) the service and start it
    StopService,     // /stop-service: stop the service and wait until it has stopped
    RemoveService,   // /remove-service: stop the service and remove its registration
};

// The start mode of a whole command line as Windows gives it (GetCommandLineW: the program's
// path, quoted or not, then the arguments). Switches are matched without regard to case. None
// for anything else: an unknown switch or more than one argument.
std::optional<StartMode> startModeOf(const std::wstring& commandLine);

// In Polish: the switches the program understands, for an unknown one.
std::string startModeUsage();

}  // namespace pelvan
