#include "qt/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

namespace pelvan {

bool headless() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void showErrorBox(const std::string& text, QWidget* parent) {
    if (headless()) return;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Pelvan"),
                                QString::fromUtf8(text.c_str()), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setDefaultButton(QMessageBox::Ok);
    box->show();
    // In front with the keyboard, also while the cycle runs beneath a handler: Enter closes it.
    box->raise();
    box->activateWindow();
}

}  // namespace pelvan
