/*
 * Connects the acquisition cycle to the window by reading and writing the controls of `form_`
 * directly. The three calls that let the window catch up first pull in what the server threads
 * left, so log lines and colours stay current while the cycle holds the user-interface thread.
 */
#include "app/form_cycle_ui.h"

#include "app/report_error.h"
#include "app/tform4.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace pelvan {

namespace {

QColor toColor(UiColour colour) {
    switch (colour) {
        case UiColour::Red: return Qt::red;
        case UiColour::Green: return QColor(0x00, 0x80, 0x00);
        case UiColour::Black: break;
    }
    return Qt::black;
}

// Changes a copy of the widget's own palette, so its other colours stay.
void setTextColour(QWidget* widget, UiColour colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, toColor(colour));
    widget->setPalette(pal);
}

}  // namespace

bool FormCycleUi::stopChecked() { return form_.CheckBox1->isChecked(); }
void FormCycleUi::uncheckStop() { form_.CheckBox1->setChecked(false); }
void FormCycleUi::setStopColour(UiColour colour) { setTextColour(form_.CheckBox1, colour); }
bool FormCycleUi::logControllerTraffic() { return form_.CheckBox3->isChecked(); }
bool FormCycleUi::keepWholeLog() { return form_.CheckBox4->isChecked(); }
bool FormCycleUi::autoAddressList() { return form_.CheckBox5->isChecked(); }
void FormCycleUi::setLabel5Colour(UiColour colour) { setTextColour(form_.Label5, colour); }

void FormCycleUi::repaint() {
    form_.refreshFromServerThreads();
    form_.repaint();
}

void FormCycleUi::processEvents() {
    form_.refreshFromServerThreads();
    QApplication::processEvents();
}

// With `ms` at 0 the deadline has already passed, so it returns without handling events.
void FormCycleUi::waitForEvents(int ms) {
    form_.refreshFromServerThreads();
    // Sleeps until an event comes; the timer is the event that comes at the latest.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        // Events may end the sleep early, so the timer is armed again with what remains: of 500
        // ms, an event after 200 leaves 300. At least 1 ms keeps a nearly spent deadline from
        // arming a zero timer.
        wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void FormCycleUi::reportError(const std::string& text) { form_.showError(text); }

void FormCycleUi::reportErrorOnStderr(const std::string& text) { pelvan::reportErrorOnStderr(text); }

}  // namespace pelvan
