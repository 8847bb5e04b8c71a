// Program entry on Windows: the folder claimed, the window, the message loop. The window starts
// compact and the auto-start runs as on Linux; closing the window, a console control event
// (where there is a console) and the end of the session end the program in order: the turn
// ends, the settings are saved, exit 0 (1 when the save fails). A second start in a folder
// that a gateway holds brings that gateway's window to the front and exits 2.
#include "base/number_text.h"
#include "base/path_text.h"
#include "form/error_line.h"
#include "gateway/folder_claim.h"
#include "net/descriptor_limit.h"
#include "win32/activation_channel.h"
#include "win32/console_events.h"
#include "win32/service_control.h"
#include "win32/service_process.h"
#include "win32/start_mode.h"
#include "win32/wide_text.h"
#include "win32/win32_window.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace pelvan {
namespace {

constexpr int kStartedTwice = 2;

// The executable's path as UTF-8: argv holds it in the 8-bit code page, which may lack the
// letters of its folder's name.
std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return textFromPath(std::filesystem::path(path));
        }
        path.resize(path.size() * 2);
    }
}

// A start in a folder that another gateway holds touches nothing there: it asks that gateway
// to show its window and says which process holds the folder (in a message box as well when
// that gateway does not answer: a start from the desktop has no stderr).
int showTheRunningGateway(const FolderClaim& claim, const std::string& directory) {
    std::fprintf(stderr, "Pelvan: %s\n", claim.text.c_str());
    if (askToShowWindow(activationChannelName(directory))) {
        std::fprintf(stderr, "Pelvan: okno działającej bramki jest na wierzchu.\n");
    } else {
        const std::string text = claim.text +
                                 " Działająca bramka nie pokazała okna (nie odpowiada): zakończ ją w "
                                 "Menedżerze zadań albo użyj jej ikony w obszarze powiadomień.";
        std::fprintf(stderr, "Pelvan: %s\n", text.c_str());
        ::MessageBoxW(nullptr, toWide(text).c_str(), L"Pelvan", MB_OK | MB_ICONWARNING);
    }
    return kStartedTwice;
}

// True when `directory` is the running service's folder: a window there would find the folder
// held, and the operator must first stop the service.
bool serviceHolds(const std::filesystem::path& directory) {
    if (!serviceRuns()) return false;
    std::error_code error;
    return std::filesystem::equivalent(directory, serviceDirectory(), error);
}

int sayTheServiceRuns(const std::string& directory) {
    const std::string text =
        "Bramka Pelvan działa w tym folderze (" + directory +
        ") jako usługa Windows „Pelvan”, bez okna: odpytuje sterowniki i obsługuje klientów Modbus. "
        "Okno bramki (tryb serwisowy): zatrzymaj usługę (jako administrator: sc stop Pelvan, albo w oknie "
        "Usługi: „Pelvan – bramka Modbus TCP”, Zatrzymaj), potem uruchom Pelvan ponownie. Po pracy w oknie "
        "zamknij je i uruchom usługę (sc start Pelvan).";
    std::fprintf(stderr, "Pelvan: %s\n", text.c_str());
    ::MessageBoxW(nullptr, toWide(text).c_str(), L"Pelvan", MB_OK | MB_ICONINFORMATION);
    return kStartedTwice;
}

int runWindow() {
    // Room for the Modbus clients besides the cycle, the files and the window.
    raiseDescriptorLimit();
    initDecimalSeparatorFromEnvironment();
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_TAB_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    // One gateway per working directory, claimed before any of its files is touched; the claim
    // holds until the process ends.
    const std::string directory = textFromPath(std::filesystem::current_path());
    if (serviceHolds(std::filesystem::current_path())) return sayTheServiceRuns(directory);
    const std::string executable = executablePath();
    const FolderClaim claim = claimFolder(directory, executable);
    if (claim.outcome == FolderClaim::Outcome::HeldByAnother) return showTheRunningGateway(claim, directory);
    if (claim.outcome == FolderClaim::Outcome::Unlockable)
        std::fprintf(stderr, "Pelvan: %s\n", claim.text.c_str());

    Win32Window window(executable);
    if (claim.outcome == FolderClaim::Outcome::Claimed)
        listenForActivation(activationChannelName(directory),
                            [&window] { window.form().showWindowOnRequest(); });
    handleConsoleEvents(window.shutdownRequest());
    window.show();
    return window.run();
}

// The standard error message without a window to stand over; it holds the process until the
// operator has read it.
int reportFatal(const std::string& text) {
    reportErrorOnStderr(text);
    ::MessageBoxW(nullptr, toWide(text).c_str(), L"Pelvan", MB_OK | MB_ICONERROR);
    return 1;
}

int run() {
    const std::optional<StartMode> mode = startModeOf(::GetCommandLineW());
    if (!mode) return reportFatal(startModeUsage());
    switch (*mode) {
        case StartMode::Window: return runWindow();
        case StartMode::Service: return runAsService(executablePath());
        case StartMode::InstallService: return installService(executablePath());
        case StartMode::StopService: return stopService();
        case StartMode::RemoveService: return removeService();
    }
    return 1;
}

}  // namespace
}  // namespace pelvan

int main() {
    // Messages are UTF-8, as every text inside the program.
    ::SetConsoleOutputCP(CP_UTF8);
    try {
        return pelvan::run();
    } catch (const std::exception& e) {
        return pelvan::reportFatal(e.what());
    } catch (...) {
        return pelvan::reportFatal("");
    }
}
