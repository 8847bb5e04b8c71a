// Opens the gateway's window in the current directory and saves pictures of it: the compact
// state, then each tab of the service mode. For looking at the window under a display.
#include "tform4.h"

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>

#include <cstdio>
#include <string>

namespace {

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

void save(pelvan::TForm4& form, const std::string& path) {
    settle();
    if (!form.grab().save(QString::fromStdString(path))) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    else std::printf("%s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string out = argc > 1 ? argv[1] : ".";
    pelvan::TForm4 form("Pelvan");
    form.show();
    save(form, out + "/compact.png");
    form.Button4Click();
    for (int tab = 0; tab < form.PageControl1->count(); ++tab) {
        form.PageControl1->setCurrentIndex(tab);
        save(form, out + "/service-tab" + std::to_string(tab + 1) + ".png");
    }
    return 0;
}
