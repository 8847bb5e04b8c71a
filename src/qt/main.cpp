// Program entry: the application, the window, the message loop.
#include "base/number_text.h"
#include "form/error_line.h"
#include "net/descriptor_limit.h"
#include "qt/error_box.h"
#include "qt/qt_window.h"
#include "qt/termination_signals.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// Without a display the gateway still serves: Qt's offscreen platform, said on stderr.
void chooseHeadlessPlatform() {
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!hasDisplay && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::fprintf(stderr, "Pelvan: no display, running headless (Qt offscreen platform)\n");
    }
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

}  // namespace

int main(int argc, char** argv) {
    // Room for the Modbus clients besides the cycle, the files and the window.
    pelvan::raiseDescriptorLimit();
    chooseHeadlessPlatform();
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
