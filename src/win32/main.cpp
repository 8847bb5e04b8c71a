// Program entry on Windows: the gateway headless in the folder it is started from. The
// auto-start activates the Modbus server 4.5 s after start and starts polling once a Modbus
// client has connected; a console control event ends the turn, saves the settings and exits
// 0 (1 when the save fails, or when the unattended polling ended on an error).
#include "base/number_text.h"
#include "base/path_text.h"
#include "gateway/gateway.h"
#include "net/descriptor_limit.h"
#include "win32/console_events.h"
#include "win32/headless_ui.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace pelvan {
namespace {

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

// The auto-start's ticks until polling starts, or until the program is asked to end. True
// when it ended on an error that a service manager should see.
bool autoStartAndPoll(Gateway& gateway, HeadlessUi& ui) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextTick = Clock::now() + std::chrono::milliseconds(kAutoStartFirstIntervalMs);
    for (;;) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
        if (waitForEndRequest(static_cast<int>(std::max<int64_t>(wait.count(), 0)))) return false;
        nextTick += std::chrono::milliseconds(kAutoStartIntervalMs);
        switch (gateway.autoStartTick()) {
            case AutoStartAction::ActivateServer:
                try {
                    gateway.activateServer();
                } catch (const std::exception& e) {
                    ui.reportError(e.what());
                }
                break;
            case AutoStartAction::KeepWaiting:
                break;
            case AutoStartAction::EnterServiceMode:
                // Without a window no one can press START: the server serves until the end.
                gateway.stopAutoStart();
                writeErrorLine("Żaden klient Modbus nie połączył się w czasie autostartu: serwer Modbus "
                               "działa, sterowniki nie są odpytywane. Zakończ program (Ctrl-C) i uruchom "
                               "go ponownie, gdy klient będzie gotowy.");
                waitForEndRequest(-1);
                return false;
            case AutoStartAction::StartCycle:
                gateway.runCycle();
                return gateway.cycle().endedOnError() && !endRequested();
        }
    }
}

int run() {
    raiseDescriptorLimit();
    initDecimalSeparatorFromEnvironment();
    handleConsoleEvents();

    HeadlessUi ui;
    Gateway gateway(executablePath(), ui);
    ui.onEndRequest = [&gateway] { gateway.abortWait(); };
    for (const std::string& error : gateway.loadAtStart()) ui.reportError(error);
    gateway.flags().maxRegistersOff = gateway.settings().maxRegistersOff;

    int status = autoStartAndPoll(gateway, ui) ? 1 : 0;
    try {
        if (!gateway.saveParameters()) ui.reportErrorOnStderr(gateway.parametersLeftAloneText());
    } catch (const std::exception& e) {
        ui.reportError(e.what());
        status = 1;
    }
    return status;
}

}  // namespace
}  // namespace pelvan

int main() {
    // Messages are UTF-8, as every text inside the program.
    ::SetConsoleOutputCP(CP_UTF8);
    try {
        return pelvan::run();
    } catch (const std::exception& e) {
        pelvan::writeErrorLine(e.what());
    } catch (...) {
        pelvan::writeErrorLine("");
    }
    return 1;
}
