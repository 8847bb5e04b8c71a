// The Windows service "Pelvan" seen from outside it: its registration with the service control
// manager (the installer's switches of Pelvan.exe), whether it runs (the window program asks),
// and its working directory.
#pragma once

#include <filesystem>
#include <string>

namespace pelvan {

// The service's name, as `sc query Pelvan` and the registration know it.
inline constexpr wchar_t kServiceName[] = L"Pelvan";

// The service's working directory: %ProgramData%\Pelvan, where the installer puts the operator's
// files. Throws std::runtime_error (Polish) when Windows does not say where %ProgramData% is.
std::filesystem::path serviceDirectory();

// The installer's switches. Each says on stderr what it did or, in Polish, what failed and why,
// and returns the process's exit status: 0 when done, 1 otherwise.
// /install-service: registers `executable` (the full path of Pelvan.exe) as the service, started
// with /service at boot without a logon, as the LocalSystem account, started again 10 s after it
// ended on a failure (as the Linux unit's Restart=on-failure); an existing registration takes
// the new path. Registers the event source, then starts the service and waits until it runs.
int installService(const std::string& executable);
// /stop-service: stops the service and waits until it has stopped; done when it is not registered.
int stopService();
// /remove-service: stops the service, removes its registration and its event source; done when it
// is not registered.
int removeService();

// True while the service is starting or running.
bool serviceRuns();

}  // namespace pelvan
