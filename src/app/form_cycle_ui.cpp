#include "form_cycle_ui.h"

#include "address_list.h"
#include "errors.h"
#include "report_error.h"
#include "tform4.h"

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

std::string toText(const QString& text) { return text.toLocal8Bit().toStdString(); }

QColor toColor(UiColour colour) {
    switch (colour) {
        case UiColour::Red: return Qt::red;
        case UiColour::Green: return QColor(0x00, 0x80, 0x00);
        case UiColour::Black: break;
    }
    return Qt::black;
}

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
std::string FormCycleUi::firstConnectionDelayText() { return toText(form_.Edit9->text()); }
std::string FormCycleUi::activeConnectionDelayText() { return toText(form_.Edit10->text()); }
std::string FormCycleUi::readDelayText() { return toText(form_.Edit11->text()); }
std::string FormCycleUi::portText() { return toText(form_.Edit7->text()); }
std::string FormCycleUi::requestText() { return toText(form_.Edit3->text()); }
std::string FormCycleUi::addressFieldText() { return toText(form_.ComboBox3->currentText()); }
int FormCycleUi::addressCount() { return form_.addressList_ ? form_.addressList_->size() : 0; }
std::string FormCycleUi::addressAt(int position) { return form_.addressList_->at(position); }

void FormCycleUi::removeAddressAt(int position) {
    form_.addressList_->removeAt(position);
    form_.showAddressList();
}

void FormCycleUi::rereadAddressList() {
    if (!form_.addressList_) throw FileError("The address list file was never found.");
    form_.addressList_->reRead();
    form_.showAddressList();
}

void FormCycleUi::setLabel5Colour(UiColour colour) { setTextColour(form_.Label5, colour); }

void FormCycleUi::repaint() {
    form_.refreshFromServerThreads();
    form_.repaint();
}

void FormCycleUi::processEvents() {
    form_.refreshFromServerThreads();
    QApplication::processEvents();
}

void FormCycleUi::waitForEvents(int ms) {
    form_.refreshFromServerThreads();
    // Sleeps until an event comes; the timer is the event that comes at the latest.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void FormCycleUi::reportError(const std::string& text) { pelvan::reportError(text); }

void FormCycleUi::reportErrorOnStderr(const std::string& text) { pelvan::reportErrorOnStderr(text); }

}  // namespace pelvan
