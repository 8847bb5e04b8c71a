// Program entry: the folder claimed, then the runtime with the Qt window, or without a display
// the runtime alone, headless, without any Qt object.
#include "base/number_text.h"
#include "base/termination_signals.h"
#include "form/error_line.h"
#include "gateway/folder_claim.h"
#include "net/descriptor_limit.h"
#include "qt/activation_channel.h"
#include "qt/error_box.h"
#include "qt/qt_window.h"
#include "qt/termination_signals.h"
#include "runtime/runtime.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

namespace {

constexpr int kStartedTwice = 2;

// Without a display, and no Qt platform asked for, the gateway runs without a window.
bool noDisplay() {
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    return !hasDisplay && !std::getenv("QT_QPA_PLATFORM");
}

// The window on Qt's offscreen platform (asked for by QT_QPA_PLATFORM): no one can see it.
bool offscreenPlatform() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && std::strcmp(platform, "offscreen") == 0;
}

// A start in a folder that another gateway holds touches nothing there: where there is a display
// it asks that gateway to show its window; either way it says which process holds the folder.
int showTheRunningGateway(int argc, char** argv, const pelvan::FolderClaim& claim,
                          const std::string& directory) {
    std::fprintf(stderr, "Pelvan: %s\n", claim.text.c_str());
    if (noDisplay() || offscreenPlatform()) return kStartedTwice;
    QCoreApplication app(argc, argv);
    if (pelvan::askToShowWindow(pelvan::activationChannelName(directory)))
        std::fprintf(stderr, "Pelvan: okno działającej bramki jest na wierzchu.\n");
    else
        std::fprintf(stderr,
                     "Pelvan: działająca bramka nie pokazała okna (działa bez ekranu albo nie odpowiada); "
                     "zakończ ją (SIGTERM) albo użyj jej ikony w zasobniku.\n");
    return kStartedTwice;
}

// The standard error message without a window to stand over.
void reportError(const std::string& text) {
    pelvan::reportErrorOnStderr(text);
    pelvan::showErrorBox(text);
}

// Every handler's escaping error reaches the standard error message; the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            reportError(e.what());
        } catch (...) {
            reportError("");
        }
        return false;
    }
};

// The gateway without a window: the runtime alone, ended by SIGTERM or SIGINT.
int runHeadless(const char* executablePath) {
    pelvan::initDecimalSeparatorFromEnvironment();
    try {
        // Never destroyed: the thread that forwards the signals may call it until the process ends.
        static auto* const runtime = new pelvan::Runtime(executablePath);
        if (!pelvan::forwardTerminationSignals([] { runtime->requestShutdown(); }))
            pelvan::reportErrorOnStderr(
                "Nie można obsłużyć sygnałów SIGTERM i SIGINT: zakończą one bramkę bez zapisu ustawień.");
        return runtime->runHeadless();
    } catch (const std::exception& e) {
        pelvan::reportErrorOnStderr(e.what());
    } catch (...) {
        pelvan::reportErrorOnStderr("");
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Room for the Modbus clients besides the cycle, the files and the window.
    pelvan::raiseDescriptorLimit();
    const bool headless = noDisplay();
    if (headless)
        std::fprintf(stderr,
                     "Pelvan: brak ekranu (nie ustawiono DISPLAY ani WAYLAND_DISPLAY), więc bramka działa "
                     "bez okna; zakończ ją sygnałem SIGTERM.\n");
    // One gateway per working directory, claimed before any of its files is touched; the claim
    // holds until the process ends.
    const std::string directory = std::filesystem::current_path().string();
    const pelvan::FolderClaim claim = pelvan::claimFolder(directory, argv[0]);
    if (claim.outcome == pelvan::FolderClaim::Outcome::HeldByAnother)
        return showTheRunningGateway(argc, argv, claim, directory);
    if (claim.outcome == pelvan::FolderClaim::Outcome::Unlockable)
        std::fprintf(stderr, "Pelvan: %s\n", claim.text.c_str());
    if (headless) return runHeadless(argv[0]);

    Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // the window hides during the unattended run
    pelvan::initDecimalSeparatorFromEnvironment();

    // Signals are caught before the window exists; they are handled once the loop runs.
    pelvan::QtWindow* mainWindow = nullptr;
    pelvan::handleTerminationSignals(&app, [&mainWindow] {
        if (mainWindow) mainWindow->form().requestShutdown();
    });
    pelvan::QtWindow window(argv[0]);
    mainWindow = &window;
    // Without a display there is no window to show: a second start only says who holds the folder.
    if (claim.outcome == pelvan::FolderClaim::Outcome::Claimed && !pelvan::headless())
        pelvan::listenForActivation(&window, pelvan::activationChannelName(directory),
                                    [&window] { window.form().showWindowOnRequest(); });
    window.show();
    try {
        return app.exec();
    } catch (const std::exception& e) {
        reportError(e.what());
    } catch (...) {
        reportError("");
    }
    return 1;
}
