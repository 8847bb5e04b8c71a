#include "win32/service_process.h"

#include "base/number_text.h"
#include "base/path_text.h"
#include "base/stderr_line.h"
#include "files/file_names.h"
#include "gateway/folder_claim.h"
#include "net/descriptor_limit.h"
#include "runtime/runtime.h"
#include "win32/service_control.h"
#include "win32/service_log.h"
#include "win32/wide_text.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

namespace pelvan {

namespace {

// What the service control manager is told to wait for: the start loads the files before it
// reports running; the ordered end takes about a tenth of a second, a slow disk's save more.
constexpr DWORD kStartWaitHintMs = 10000;
constexpr DWORD kStopWaitHintMs = 30000;
// The exit status when another gateway (a window program) holds the service's folder.
constexpr int kFolderHeld = 2;

// The service of this process: the control handler runs on the dispatcher's thread, the gateway
// on the service's own.
struct Service {
    std::string executable;
    std::mutex mutex;  // guards what follows
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, NO_ERROR, 0, 0, 0};
    Runtime* runtime = nullptr;  // while the gateway runs
};

Service* theService = nullptr;

// Reports `state` (with `mutex` held); a pending state counts its checkpoint up.
void reportLocked(Service& service, DWORD state, DWORD waitHintMs = 0, int exitStatus = 0) {
    SERVICE_STATUS& status = service.status;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
    status.dwCurrentState = state;
    status.dwWaitHint = waitHintMs;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN
                                 : 0;
    status.dwWin32ExitCode = exitStatus == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
    ::SetServiceStatus(service.handle, &status);
}

void report(Service& service, DWORD state, DWORD waitHintMs = 0, int exitStatus = 0) {
    const std::lock_guard lock(service.mutex);
    reportLocked(service, state, waitHintMs, exitStatus);
}

// Stop, shutdown and pre-shutdown: the ordered end begins; the gateway's thread reports the rest.
DWORD WINAPI control(DWORD code, DWORD, void*, void* context) {
    Service& service = *static_cast<Service*>(context);
    switch (code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
        case SERVICE_CONTROL_PRESHUTDOWN: {
            const std::lock_guard lock(service.mutex);
            if (service.status.dwCurrentState != SERVICE_RUNNING) return NO_ERROR;
            reportLocked(service, SERVICE_STOP_PENDING, kStopWaitHintMs);
            service.runtime->requestShutdown();
            return NO_ERROR;
        }
        case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// An error of the service outside the gateway's run: stderr (the log file, once it is open) and
// the event log.
void reportServiceError(const std::string& text) {
    reportErrorOnStderr(text);
    writeEventLog(EVENTLOG_ERROR_TYPE, text);
}

// The gateway in the service's folder, headless, until it has ended; returns its exit status.
int runGateway(Service& service, const std::filesystem::path& directory) {
    const std::string folder = textFromPath(directory);
    std::fprintf(stderr, "Pelvan: usługa Windows „Pelvan” startuje w %s.\n", folder.c_str());
    // One gateway per folder, as the window program claims it.
    const FolderClaim claim = claimFolder(folder, service.executable);
    if (claim.outcome == FolderClaim::Outcome::HeldByAnother) {
        reportServiceError(claim.text +
                           " Usługa „Pelvan” nie działa, póki ten folder zajmuje okno bramki: zamknij "
                           "je, potem uruchom usługę (sc start Pelvan).");
        return kFolderHeld;
    }
    if (claim.outcome == FolderClaim::Outcome::Unlockable)
        std::fprintf(stderr, "Pelvan: %s\n", claim.text.c_str());
    raiseDescriptorLimit();
    initDecimalSeparatorFromEnvironment();
    Runtime runtime(service.executable);
    runtime.setErrorHandler([](const std::string& text) { writeEventLog(EVENTLOG_ERROR_TYPE, text); });
    {
        const std::lock_guard lock(service.mutex);
        service.runtime = &runtime;
        reportLocked(service, SERVICE_RUNNING);
    }
    writeEventLog(EVENTLOG_INFORMATION_TYPE, "Usługa „Pelvan” działa w " + folder + ".");
    const int status = runtime.runHeadless();
    {
        const std::lock_guard lock(service.mutex);
        service.runtime = nullptr;
        // Ended by itself (the unattended polling failed): no stop can come any more.
        if (service.status.dwCurrentState == SERVICE_RUNNING)
            reportLocked(service, SERVICE_STOP_PENDING, kStopWaitHintMs);
    }
    std::fprintf(stderr, "Pelvan: usługa „Pelvan” kończy pracę ze statusem %d.\n", status);
    if (status != 0)
        writeEventLog(EVENTLOG_ERROR_TYPE,
                      "Usługa „Pelvan” zakończyła się ze statusem " + std::to_string(status) +
                          "; przyczyna jest we wcześniejszych wpisach i w dzienniku usługi w " + folder +
                          ".");
    return status;
}

// The service's folder as its working directory, its log file as stderr, then the gateway.
int runInFolder(Service& service) {
    try {
        const std::filesystem::path directory = serviceDirectory();
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        const StderrToFile log(directory / toWide(baseName(service.executable) + "-usluga.log"));
        try {
            return runGateway(service, directory);
        } catch (const std::exception& e) {
            reportServiceError(e.what());
        }
    } catch (const std::exception& e) {
        reportServiceError(e.what());
    }
    return 1;
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    Service& service = *theService;
    service.handle = ::RegisterServiceCtrlHandlerExW(kServiceName, control, &service);
    if (!service.handle) return;
    report(service, SERVICE_START_PENDING, kStartWaitHintMs);
    const int status = runInFolder(service);
    report(service, SERVICE_STOPPED, 0, status);
}

}  // namespace

int runAsService(const std::string& executable) {
    Service service;
    service.executable = executable;
    theService = &service;
    std::wstring name = kServiceName;
    const SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table)) {
        const std::string text =
            "Pelvan.exe /service uruchamia menedżer usług Windows, nie człowiek. Usługę „Pelvan” uruchamia "
            "sc start Pelvan (jako administrator) albo okno Usługi; okno bramki: Pelvan.exe bez argumentów.";
        std::fprintf(stderr, "Pelvan: %s\n", text.c_str());
        ::MessageBoxW(nullptr, toWide(text).c_str(), L"Pelvan", MB_OK | MB_ICONWARNING);
        return 1;
    }
    const std::lock_guard lock(service.mutex);
    return static_cast<int>(service.status.dwServiceSpecificExitCode);
}

}  // namespace pelvan
