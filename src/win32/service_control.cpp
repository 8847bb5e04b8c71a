#include "win32/service_control.h"

#include "base/path_text.h"
#include "win32/wide_text.h"
#include "win32/windows_error.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace pelvan {

namespace {

constexpr DWORD kRestartDelayMs = 10000;
constexpr DWORD kFailureCountResetS = 24 * 60 * 60;
// How long a switch waits for the service to reach the state it asked for: a start loads the
// files and binds the port, a stop ends the turn in progress and saves Pelvan.txt.
constexpr auto kStateWait = std::chrono::seconds(30);
constexpr wchar_t kEventSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Pelvan";

struct ServiceHandleClose {
    void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

// Says `what` failed and why on stderr; returns the exit status of a failure.
int failed(const std::string& what, DWORD error = ::GetLastError()) {
    std::fprintf(stderr, "Pelvan: %s: %s.\n", what.c_str(), windowsErrorReason(error).c_str());
    return 1;
}

ServiceHandle openManager(DWORD access) { return ServiceHandle(::OpenSCManagerW(nullptr, nullptr, access)); }

SERVICE_STATUS queryStatus(SC_HANDLE service) {
    SERVICE_STATUS status{};
    ::QueryServiceStatus(service, &status);
    return status;
}

// Waits at most kStateWait for the service to leave the pending state `pending`.
SERVICE_STATUS waitWhile(SC_HANDLE service, DWORD pending) {
    const auto end = std::chrono::steady_clock::now() + kStateWait;
    SERVICE_STATUS status = queryStatus(service);
    while (status.dwCurrentState == pending && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = queryStatus(service);
    }
    return status;
}

std::string exitCodeText(const SERVICE_STATUS& status) {
    const DWORD code = status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                           ? status.dwServiceSpecificExitCode
                           : status.dwWin32ExitCode;
    return std::to_string(code);
}

// The stop of an open service: done when it has stopped, or was not running.
int stop(SC_HANDLE service) {
    // A service still starting takes no stop yet; one stopping already is waited for.
    SERVICE_STATUS status = waitWhile(service, SERVICE_START_PENDING);
    if (!::ControlService(service, SERVICE_CONTROL_STOP, &status) &&
        ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE && ::GetLastError() != ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
        return failed("Nie można zatrzymać usługi „Pelvan”");
    status = waitWhile(service, SERVICE_STOP_PENDING);
    if (status.dwCurrentState != SERVICE_STOPPED) {
        std::fprintf(stderr, "Pelvan: usługa „Pelvan” nie zatrzymała się w ciągu %lld s.\n",
                     static_cast<long long>(kStateWait.count()));
        return 1;
    }
    std::fprintf(stderr, "Pelvan: usługa „Pelvan” jest zatrzymana (kod wyjścia %s).\n",
                 exitCodeText(status).c_str());
    return 0;
}

// The registration's settings beyond CreateServiceW's: the description and the restart after a
// failure, also after an exit with a non-zero status (not only after a crash).
void describe(SC_HANDLE service) {
    std::wstring description =
        toWide("Bramka Modbus TCP dla sterowników pomiaru temperatury, bez okna, w folderze " +
               textFromPath(serviceDirectory()) + ". Okno bramki: zatrzymaj usługę, potem uruchom Pelvan.");
    SERVICE_DESCRIPTIONW text{description.data()};
    if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text))
        failed("Nie można zapisać opisu usługi");
    SC_ACTION restarts[3] = {{SC_ACTION_RESTART, kRestartDelayMs},
                             {SC_ACTION_RESTART, kRestartDelayMs},
                             {SC_ACTION_RESTART, kRestartDelayMs}};
    SERVICE_FAILURE_ACTIONSW actions{kFailureCountResetS, nullptr, nullptr, 3, restarts};
    SERVICE_FAILURE_ACTIONS_FLAG onExitStatus{TRUE};
    if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions) ||
        !::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onExitStatus))
        failed("Uwaga: usługa po błędzie nie uruchomi się sama ponownie (nie można tego ustawić)");
}

// The event source of the Application log, with Pelvan.exe's message table ("%1").
bool registerEventSource(const std::wstring& executable) {
    HKEY key = nullptr;
    LSTATUS result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_SET_VALUE,
                                       nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        result = ::RegSetValueExW(key, L"EventMessageFile", 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(executable.c_str()),
                                  static_cast<DWORD>((executable.size() + 1) * sizeof(wchar_t)));
        if (result == ERROR_SUCCESS)
            result = ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&types), sizeof types);
        ::RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) failed("Nie można zarejestrować źródła „Pelvan” dziennika zdarzeń", result);
    return result == ERROR_SUCCESS;
}

}  // namespace

std::filesystem::path serviceDirectory() {
    wchar_t* folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
    std::filesystem::path path;
    if (SUCCEEDED(result)) path = std::filesystem::path(folder) / L"Pelvan";
    ::CoTaskMemFree(folder);
    if (path.empty()) throw std::runtime_error("Windows nie podał folderu %ProgramData%.");
    return path;
}

int installService(const std::string& executable) {
    const ServiceHandle manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (!manager) return failed("Brak dostępu do menedżera usług (uruchom jako administrator)");
    const std::wstring path = toWide(executable);
    const std::wstring command = L"\"" + path + L"\" /service";
    const wchar_t* displayName = L"Pelvan – bramka Modbus TCP";
    ServiceHandle service(::CreateServiceW(manager.get(), kServiceName, displayName, SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                           SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                           nullptr, nullptr));
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
        service.reset(::OpenServiceW(manager.get(), kServiceName, SERVICE_ALL_ACCESS));
        if (service && !::ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                               SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                               nullptr, nullptr, nullptr, displayName))
            return failed("Nie można zmienić rejestracji usługi „Pelvan”");
    }
    if (!service) return failed("Nie można zarejestrować usługi „Pelvan”");
    describe(service.get());
    if (!registerEventSource(path)) return 1;
    if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return failed("Usługa „Pelvan” jest zarejestrowana, ale nie można jej uruchomić");
    const SERVICE_STATUS status = waitWhile(service.get(), SERVICE_START_PENDING);
    if (status.dwCurrentState != SERVICE_RUNNING) {
        std::fprintf(
            stderr,
            "Pelvan: usługa „Pelvan” jest zarejestrowana, ale nie działa (kod wyjścia %s); przyczyna "
            "jest w dzienniku zdarzeń (Aplikacja, źródło Pelvan) i w Pelvan-usluga.log w %s.\n",
            exitCodeText(status).c_str(), textFromPath(serviceDirectory()).c_str());
        return 1;
    }
    std::fprintf(stderr, "Pelvan: usługa „Pelvan” jest zarejestrowana (start razem z systemem) i działa.\n");
    return 0;
}

int stopService() {
    const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) return failed("Brak dostępu do menedżera usług");
    const ServiceHandle service(
        ::OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service)
        return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0
                                                                : failed("Brak dostępu do usługi „Pelvan”");
    return stop(service.get());
}

int removeService() {
    const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) return failed("Brak dostępu do menedżera usług (uruchom jako administrator)");
    const ServiceHandle service(
        ::OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service)
        return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0
                                                                : failed("Brak dostępu do usługi „Pelvan”");
    if (stop(service.get()) != 0) return 1;
    if (!::DeleteService(service.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return failed("Nie można usunąć usługi „Pelvan”");
    const LSTATUS result = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKey);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        return failed("Nie można usunąć źródła „Pelvan” dziennika zdarzeń", result);
    std::fprintf(stderr, "Pelvan: usługa „Pelvan” jest usunięta.\n");
    return 0;
}

bool serviceRuns() {
    const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) return false;
    const ServiceHandle service(::OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
    if (!service) return false;
    const DWORD state = queryStatus(service.get()).dwCurrentState;
    return state == SERVICE_RUNNING || state == SERVICE_START_PENDING;
}

}  // namespace pelvan
