/*
 * Writes each error to stderr first, then shows a message box if the platform has a visible
 * screen, so the stderr line does not depend on the box.
 */
#include "app/report_error.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace pelvan {

bool headless() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void reportErrorOnStderr(const std::string& text) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    std::fprintf(stderr, "%s Pelvan error: %s\n", stamp.toLocal8Bit().constData(), text.c_str());
    std::fflush(stderr);
}

void reportError(const std::string& text, QWidget* parent) {
    reportErrorOnStderr(text);

    if (headless()) return;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Pelvan"),
                                QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok, parent);
    // Nobody keeps the pointer: the box deletes itself when closed, and `show` returns without
    // waiting for an answer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

}  // namespace pelvan
