// Program entry: the application, the window, the message loop.
#include "net/descriptor_limit.h"
#include "base/number_text.h"
#include "app/report_error.h"
#include "app/termination_signals.h"
#include "app/tform4.h"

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

// Every handler's escaping error reaches the standard error message; the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            pelvan::reportError(e.what());
        } catch (...) {
            pelvan::reportError("");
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
    pelvan::TForm4* mainForm = nullptr;
    pelvan::handleTerminationSignals(&app, [&mainForm] {
        if (mainForm) mainForm->requestShutdown();
    });
    pelvan::TForm4 form(argv[0]);
    mainForm = &form;
    form.show();
    try {
        return app.exec();
    } catch (const std::exception& e) {
        pelvan::reportError(e.what());
    } catch (...) {
        pelvan::reportError("");
    }
    return 1;
}
