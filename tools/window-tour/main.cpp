// Opens the gateway's window in the current directory and saves pictures of it: the compact
// state, then the service mode with polling running (when the directory's address list names
// reachable controllers): the event log, each diagnostic view, "Pomiary" with the trend over
// 60 and over 5 minutes, and the Modbus tab.
// For looking at the window under a display: scripts/screenshot.sh OUTDIR.
#include "qt/plant_view.h"
#include "qt/qt_window.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kStepMs = 1500;  // time for a pass of polling between two pictures

void save(pelvan::QtWindow& window, const std::string& path) {
    QApplication::processEvents();
    if (!window.grab().save(QString::fromStdString(path)))
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    else
        std::printf("%s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string out = argc > 1 ? argv[1] : ".";
    pelvan::QtWindow window("Pelvan");
    pelvan::TForm4& form = window.form();
    window.show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    save(window, out + "/compact.png");

    form.Button4Click();
    window.setChecked(pelvan::Control::CheckBox3, true);
    window.setChecked(pelvan::Control::CheckBox4, true);
    std::vector<std::function<void()>> steps;
    steps.push_back([&] { save(window, out + "/service-log.png"); });
    auto* views = window.widget<QComboBox>(pelvan::Control::ComboBox4);
    for (int view = 0; view < views->count(); ++view) {
        steps.push_back([&window, views, &out, view] {
            window.pageControl()->setCurrentIndex(1);
            views->setCurrentIndex(view);
            save(window, out + "/service-view" + std::to_string(view) + ".png");
        });
    }
    steps.push_back([&] {
        window.pageControl()->setCurrentWidget(window.plantView());
        save(window, out + "/service-plant.png");
    });
    steps.push_back([&] {
        window.plantView()->spanChoice()->setCurrentIndex(0);
        save(window, out + "/service-plant-5min.png");
    });
    steps.push_back([&] {
        window.pageControl()->setCurrentIndex(2);
        save(window, out + "/service-modbus.png");
        window.setChecked(pelvan::Control::CheckBox1, true);  // STOP
    });

    size_t next = 0;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (next < steps.size()) steps[next++]();
    });
    stepper.start(kStepMs);
    QTimer::singleShot(0, &window, [&] {
        form.Button5Click();  // returns once STOP is checked
        QApplication::quit();
    });
    return app.exec();
}
