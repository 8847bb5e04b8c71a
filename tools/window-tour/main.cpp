// Opens the gateway's window in the current directory and saves pictures of it: the compact
// state, then the service mode with polling running (when the directory's address list names
// reachable controllers): the event log, each diagnostic view and the Modbus tab.
// For looking at the window under a display: scripts/screenshot.sh OUTDIR.
#include "app/tform4.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kStepMs = 1500;  // time for a pass of polling between two pictures

void save(pelvan::TForm4& form, const std::string& path) {
    QApplication::processEvents();
    if (!form.grab().save(QString::fromStdString(path))) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    else std::printf("%s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string out = argc > 1 ? argv[1] : ".";
    pelvan::TForm4 form("Pelvan");
    form.show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    save(form, out + "/compact.png");

    form.Button4Click();
    form.CheckBox3->setChecked(true);
    form.CheckBox4->setChecked(true);
    std::vector<std::function<void()>> steps;
    steps.push_back([&] { save(form, out + "/service-log.png"); });
    for (int view = 0; view < form.ComboBox4->count(); ++view) {
        steps.push_back([&form, &out, view] {
            form.PageControl1->setCurrentIndex(1);
            form.ComboBox4->setCurrentIndex(view);
            save(form, out + "/service-view" + std::to_string(view) + ".png");
        });
    }
    steps.push_back([&] {
        form.PageControl1->setCurrentIndex(2);
        save(form, out + "/service-modbus.png");
        form.CheckBox1->setChecked(true);  // STOP
    });

    size_t next = 0;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (next < steps.size()) steps[next++]();
    });
    stepper.start(kStepMs);
    QTimer::singleShot(0, &form, [&] {
        form.Button5Click();  // returns once STOP is checked
        QApplication::quit();
    });
    return app.exec();
}
