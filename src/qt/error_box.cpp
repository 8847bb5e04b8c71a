/*
 * Shows messages in Qt boxes that do not block the caller; both public functions go through
 * showBox, which does nothing on the offscreen platform.
 */
#include "qt/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

namespace pelvan {

bool headless() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

namespace {

void showBox(QMessageBox::Icon icon, const QString& title, const std::string& text, QWidget* parent) {
    if (headless()) return;
    // Allocated on the heap because the box outlives this call; WA_DeleteOnClose frees it on
    // closing. Reading through c_str() cuts the text at an embedded null character.
    auto* box = new QMessageBox(icon, title, QString::fromUtf8(text.c_str()), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setDefaultButton(QMessageBox::Ok);
    box->show();
    // In front with the keyboard, also while the cycle runs beneath a handler: Enter closes it.
    box->raise();
    box->activateWindow();
}

}  // namespace

void showErrorBox(const std::string& text, QWidget* parent) {
    showBox(QMessageBox::Critical, QStringLiteral("Pelvan"), text, parent);
}

void showInformationBox(const std::string& title, const std::string& text, QWidget* parent) {
    showBox(QMessageBox::Information, QString::fromUtf8(title.c_str()), text, parent);
}

}  // namespace pelvan
