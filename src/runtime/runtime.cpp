#include "runtime/runtime.h"

#include "base/local_time.h"
#include "base/stderr_line.h"
#include "base/trim.h"
#include "files/setting_checks.h"
#include "gateway/auto_start.h"

#include <cstdio>
#include <utility>

namespace pelvan {

namespace {

constexpr int kTickMs = 100;

}  // namespace

Runtime::Runtime(std::string executablePath) : gateway_(std::move(executablePath), headlessUi_) {}

Runtime::Runtime(std::string executablePath, CycleUi& frontEnd)
    : gateway_(std::move(executablePath), frontEnd) {}

void Runtime::setErrorHandler(std::function<void(const std::string&)> handler) {
    errorHandler_ = std::move(handler);
    // The server's end is an error of the headless run too, said on the server's thread.
    gateway_.server().setFailureHandler(errorHandler_);
}

void Runtime::requestShutdown() {
    shutdownRequested_.store(true);
    // The rest on the runtime's thread, at once: the loop wakes, or the cycle's next look at
    // its events (at least every TcpClient::kIdleIntervalMs while it waits) runs it.
    loop_.post([this] { onShutdownRequested(); });
}

void Runtime::onShutdownRequested() {
    endTurnsNow();
    loop_.stop();
}

void Runtime::endTurnsNow() {
    shutdownRequested_.store(true);
    // The wait in progress fails as a lost connection: the turn ends at once, and the cycle,
    // seeing STOP, returns.
    gateway_.abortWait();
}

int Runtime::runHeadless() {
    for (const std::string& error : gateway_.loadAtStart()) reportError(error);
    nextAutoStartTick_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAutoStartFirstIntervalMs);
    while (!shutdownRequested_.load()) {
        runLoopFor(kTickMs);
        if (!shutdownRequested_.load()) tick();
    }
    // The ordered end: no turn runs (the cycle runs on this thread and has returned), the
    // parameters are saved, the server's clients are let go.
    if (const std::string error = saveParameters(false); !error.empty()) reportError(error);
    gateway_.deactivateServer();
    return exitStatus();
}

void Runtime::runLoopFor(int ms) {
    const EventLoop::TimerId due = loop_.addTimer(std::chrono::milliseconds(ms), [this] { loop_.stop(); });
    loop_.run();
    loop_.cancelTimer(due);
}

void Runtime::tick() {
    if (autoStartRunning_ && std::chrono::steady_clock::now() >= nextAutoStartTick_) autoStartTick();
    if (gateway_.serverRetryDue()) activateHeadless();
    gateway_.server().sayRefusalsDue();
}

void Runtime::autoStartTick() {
    nextAutoStartTick_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAutoStartIntervalMs);
    switch (gateway_.autoStartTick()) {
        case AutoStartAction::ActivateServer: activateHeadless(); break;
        case AutoStartAction::KeepWaiting: break;
        case AutoStartAction::OpenServiceMode:
            // No operator to take over: the checks go on, and the first client starts polling.
            if (const std::string notice = parametersNotLoadedNotice(); !notice.empty()) reportError(notice);
            break;
        case AutoStartAction::Nothing: autoStartRunning_ = false; break;
        case AutoStartAction::StartCycle:
            autoStartRunning_ = false;
            gateway_.runCycle();
            if (gateway_.cycle().endedOnError() && !shutdownRequested_.load()) {
                if (const std::string notice = parametersNotLoadedNotice(); !notice.empty())
                    reportError(notice);
                unattendedPollingFailed();
            }
            break;
    }
}

void Runtime::unattendedPollingFailed() {
    // Never a process that polls nothing: a service manager sees it end with status 1 and can
    // restart it.
    pollingFailed_ = true;
    shutdownRequested_.store(true);
}

std::string Runtime::saveParameters(bool overwriteNotLoaded) {
    saveFailed_ = false;
    try {
        if (!gateway_.saveParameters(overwriteNotLoaded))
            reportErrorOnStderr(gateway_.parametersLeftAloneText());
    } catch (const std::exception& e) {
        saveFailed_ = true;
        const std::string path =
            gateway_.files() ? " „" + gateway_.files()->parametersPath() + "”" : std::string();
        const std::string what = e.what();
        return "Nie można zapisać ustawień do pliku" + path + ": " + what + (what.ends_with('.') ? "" : ".") +
               " Sprawdź, czy folder pozwala na zapis i czy jest miejsce na dysku.";
    }
    return {};
}

std::string Runtime::activationFault(const std::exception& e) const {
    const std::string port = gateway_.settings().modbusPort;
    const std::string problem = settingProblem(SettingField::ModbusPort, port);
    return problem.empty() ? "Nie można uruchomić serwera Modbus na porcie " + std::string(trimmed(port)) +
                                 ": " + e.what()
                           : "Nie można uruchomić serwera Modbus: " + problem + " " + e.what();
}

Runtime::Activation Runtime::activateForAutoStart() {
    const bool retrying = gateway_.retryingBind();
    Activation activation;
    try {
        gateway_.activateServer();
    } catch (const std::exception& e) {
        if (!gateway_.retryBindLater(e)) {
            activation.error = activationFault(e);  // waiting would not mend it
        } else if (!retrying) {
            // Said once; the port is tried again until it binds, or until "Stop active".
            activation.said =
                activationFault(e) +
                " Port zajmuje inny program albo brak uprawnień do niego; próbuję ponownie co " +
                std::to_string(kPortRetryMs / 1000) + " s.";
            logLine(activation.said);
            reportErrorOnStderr(activation.said);
        }
        return activation;
    }
    activation.listening = true;
    if (retrying) {
        activation.said =
            "Serwer Modbus słucha już na porcie " + std::to_string(gateway_.server().port()) + ".";
        logLine(activation.said);
        std::fprintf(stderr, "Pelvan: %s\n",
                     activation.said.c_str());  // no error: the failure said before is over
    }
    return activation;
}

void Runtime::activateHeadless() {
    if (const Activation activation = activateForAutoStart(); !activation.error.empty())
        reportError(activation.error);
}

std::string Runtime::parametersNotLoadedNotice() const {
    if (!gateway_.parametersNotLoaded()) return {};
    return gateway_.parametersNotLoadedText() +
           " Pola, których nie wczytano, mają wartości domyślne. "
           "Plik zostaje bez zmian, chyba że przy zamykaniu okna zgodzisz się go nadpisać.";
}

void Runtime::reportError(const std::string& text) {
    logLine(text);
    reportErrorOnStderr(text);
}

void Runtime::reportErrorOnStderr(const std::string& text) {
    pelvan::reportErrorOnStderr(text);
    if (errorHandler_) errorHandler_(text);
}

void Runtime::logLine(const std::string& text) {
    gateway_.log().append(formatTimeOfDay(std::chrono::system_clock::now()) + " " + text);
}

}  // namespace pelvan
