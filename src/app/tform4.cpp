#include "app/tform4.h"

#include "base/local_time.h"
#include "app/report_error.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>

namespace pelvan {

namespace {

constexpr int kCompactWidth = 350;
constexpr int kCompactExtraHeight = 60;
constexpr int kServiceWidth = 860;
constexpr int kServiceExtraHeight = 445;
constexpr int kLogRefreshMs = 100;
constexpr int kAutomaticLogNameLength = 23;  // "slave" + yyyymmddhhmmss + ".txt"

QString fromText(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }
std::string toText(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace

TForm4::TForm4(const std::string& executablePath, QWidget* parent)
    : QWidget(parent), gateway_(executablePath, cycleUi_) {
    createControls();
    setParameterFields(gateway_.settings());
    mirrorSettingFields();

    auto* logTimer = new QTimer(this);
    connect(logTimer, &QTimer::timeout, this, &TForm4::refreshFromServerThreads);
    // The list as the cycle thins and re-reads it: redrawn at most once a tick, never per turn,
    // and not while the window is hidden (the unattended run).
    connect(logTimer, &QTimer::timeout, this, [this] {
        if (isVisible() && gateway_.addresses().version() != shownListVersion_) showAddressList();
    });
    logTimer->start(kLogRefreshMs);

    // The server threads read the check boxes through atomic mirrors.
    ModbusFlags& flags = gateway_.flags();
    connect(CheckBox2, &QCheckBox::toggled, this, [&flags](bool on) { flags.logTraffic = on; });
    connect(CheckBox3, &QCheckBox::toggled, this, [&flags](bool on) { flags.logConnections = on; });
    connect(CheckBox6, &QCheckBox::toggled, this, [&flags](bool on) { flags.maxRegistersOff = on; });

    connect(Button9, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button13, &QPushButton::clicked, this, &TForm4::Button2Click);
    connect(Button5, &QPushButton::clicked, this, &TForm4::Button5Click);
    connect(Button11, &QPushButton::clicked, this, &TForm4::Button11Click);
    connect(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
    connect(Timer2, &QTimer::timeout, this, &TForm4::Timer2Timer);
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, &TForm4::ComboBox4Change);
    connect(Button16, &QPushButton::clicked, this, &TForm4::Button10Click);

    connect(Button4, &QPushButton::clicked, this, &TForm4::Button4Click);
    connect(Button14, &QPushButton::clicked, this, &TForm4::Button6Click);
    connect(Button15, &QPushButton::clicked, this, &TForm4::Button7Click);
    connect(Button12, &QPushButton::clicked, this, &TForm4::Button12Click);
    connect(SaveParameters, &QPushButton::clicked, this, &TForm4::SaveParametersClick);

    FormCreate();
}

TForm4::~TForm4() = default;

void TForm4::mirrorSettingFields() {
    Parameters& settings = gateway_.settings();
    const auto mirror = [this](QLineEdit* edit, std::string& text) {
        connect(edit, &QLineEdit::textChanged, this, [&text](const QString& now) { text = toText(now); });
    };
    mirror(Edit7, settings.controllerPort);
    mirror(Edit9, settings.firstConnectDelay);
    mirror(Edit10, settings.activeConnectDelay);
    mirror(Edit11, settings.readDelay);
    mirror(Edit4, settings.modbusPort);
    connect(ComboBox3, &QComboBox::currentTextChanged, this,
            [&settings](const QString& now) { settings.address = toText(now); });
    connect(CheckBox6, &QCheckBox::toggled, this, [&settings](bool on) { settings.maxRegistersOff = on; });
}

void TForm4::FormCreate() {
    const std::vector<std::string> errors = gateway_.loadAtStart();
    // The fields write every change back into the settings: keep the loaded ones aside while
    // the address list fills ComboBox3.
    const Parameters loaded = gateway_.settings();
    showAddressList();
    setParameterFields(loaded);
    for (const auto& error : errors) showError(error);
    if (!errors.empty()) return;  // the window keeps the size and tabs of its definition
    setCompactState();
}

void TForm4::setCompactState() {
    Memo1->setVisible(false);
    resize(kCompactWidth, Panel5->height() + kCompactExtraHeight);
    CheckBox2->setVisible(false);
    CheckBox3->setVisible(false);
    PageControl1->setCurrentWidget(TabSheetService);
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheetController), false);
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheetModbus), false);
}

void TForm4::Button4Click() {
    Timer2->stop();
    gateway_.stopAutoStart();
    resize(kServiceWidth, height());
    for (QWidget* w : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(CheckBox2),
                       static_cast<QWidget*>(CheckBox3), static_cast<QWidget*>(CheckBox1),
                       static_cast<QWidget*>(Button5), static_cast<QWidget*>(CheckBox4),
                       static_cast<QWidget*>(CheckBox5), static_cast<QWidget*>(Button12),
                       static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label2)})
        w->setVisible(true);
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheetController), true);
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheetModbus), true);
    resize(width(), Panel5->height() + kServiceExtraHeight);
    Edit1->setText(fromText(automaticLogFileName()));
    Button4->setEnabled(false);
}

std::string TForm4::automaticLogFileName() const {
    return "slave" + toText(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))) + ".txt";
}

void TForm4::showAddressList() {
    const QString text = ComboBox3->currentText();
    ComboBox3->clear();
    for (const auto& item : gateway_.addresses().items()) ComboBox3->addItem(fromText(item));
    shownListVersion_ = gateway_.addresses().version();
    ComboBox3->setCurrentIndex(-1);
    ComboBox3->setEditText(text);
}

void TForm4::Button6Click() {
    try {
        gateway_.addAddress(toText(ComboBox3->currentText()));
    } catch (const std::exception& e) {
        showAddressList();  // the new entry may be in memory
        showError(e.what());
        return;
    }
    showAddressList();
}

void TForm4::Button7Click() {
    // The entry selected in the drop-down; typing over the text leaves nothing selected.
    int selected = ComboBox3->currentIndex();
    if (selected >= 0 && ComboBox3->itemText(selected) != ComboBox3->currentText()) selected = -1;
    try {
        gateway_.removeAddress(selected);
    } catch (const std::exception& e) {
        showAddressList();
        showError(e.what());
        return;
    }
    showAddressList();
    if (selected >= 0) showEntryAt(selected);
}

void TForm4::showEntryAt(int removed) {
    // The removed address must not stay in the field, where the close would save it as line 6.
    const int count = ComboBox3->count();
    if (count == 0) {
        ComboBox3->setEditText(QString());
        return;
    }
    ComboBox3->setCurrentIndex(std::min(removed, count - 1));
}

void TForm4::setParameterFields(const Parameters& fields) {
    Edit7->setText(fromText(fields.controllerPort));
    Edit2->setText(Edit7->text());  // the connections' port follows the stored one
    Edit9->setText(fromText(fields.firstConnectDelay));
    Edit10->setText(fromText(fields.activeConnectDelay));
    Edit11->setText(fromText(fields.readDelay));
    Edit4->setText(fromText(fields.modbusPort));
    ComboBox3->setEditText(fromText(fields.address));
    CheckBox6->setChecked(fields.maxRegistersOff);
}

bool TForm4::SaveParametersClick() {
    try {
        if (!gateway_.saveParameters()) reportErrorOnStderr(gateway_.parametersLeftAloneText());
    } catch (const std::exception& e) {
        showError(e.what());
        return false;
    }
    return true;
}

void TForm4::Button12Click() {
    if (Edit1->text().isEmpty()) Edit1->setText(fromText(automaticLogFileName()));
    try {
        gateway_.saveLog(toText(Edit1->text()));
    } catch (const std::exception& e) {
        showError(e.what());
        return;  // the log is kept, Edit1 keeps its text
    }
    refreshLog();
    const auto length = Edit1->text().toLocal8Bit().size();
    if (length == 0 || length == kAutomaticLogNameLength) Edit1->setText(fromText(automaticLogFileName()));
}

void TForm4::refreshLog() {
    EventLog::Changes changes = gateway_.log().changesSince(memoCursor_);
    if (changes.cleared) Memo1->clear();
    if (changes.lines.empty()) return;
    QString block;
    for (const auto& line : changes.lines) {
        if (!block.isEmpty() || !Memo1->document()->isEmpty()) block += QLatin1Char('\n');
        block += fromText(line);
    }
    // One insertion for the whole batch: appending line by line repaints for every line.
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(block);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm4::closeEvent(QCloseEvent* event) {
    // FormClose: the parameters go to the start directory. A failed save keeps the window
    // open; only a termination signal ends the program without a successful save.
    const bool saved = SaveParametersClick();
    if (!saved && !shutdownRequested_) {
        event->ignore();
        return;
    }
    if (!saved) exitStatus_ = 1;
    if (gateway_.cycle().running()) {
        // The cycle watches nothing but STOP: the program ends once it has returned.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
    QApplication::exit(exitStatus_);
}

void TForm4::requestShutdown() {
    shutdownRequested_ = true;
    CheckBox1->setChecked(true);
    if (!gateway_.cycle().running()) {
        close();
        return;
    }
    // The wait in progress fails as a lost connection: the turn ends at once.
    gateway_.abortWait();
}

void TForm4::refreshFromServerThreads() {
    refreshLog();
    refreshStatusLine();
    QPalette pal = Label12->palette();
    const QColor colour = gateway_.flags().anyClientConnected() ? QColor(0x00, 0x80, 0x00) : QColor(Qt::red);
    if (pal.color(QPalette::WindowText) != colour) {
        pal.setColor(QPalette::WindowText, colour);
        Label12->setPalette(pal);
    }
}

void TForm4::Button1Click() {
    // The window stays alive while the client connects; START waits until it is done.
    connectingByHand_ = true;
    gateway_.connectByHand();
    connectingByHand_ = false;
}

void TForm4::Button2Click() { gateway_.disconnectByHand(); }

void TForm4::Button5Click() {
    if (connectingByHand_) return;  // the client is busy: every turn would fail to connect
    gateway_.runCycle();
    // A close or a termination signal while the cycle ran ends the program now.
    if ((closeRequested_ || shutdownRequested_) && !gateway_.cycle().running()) close();
}

bool TForm4::Button11Click() {
    try {
        gateway_.activateServer();
    } catch (const std::exception& e) {
        showError(e.what());
        return false;
    }
    return true;
}

void TForm4::Button3Click() { gateway_.deactivateServer(); }

void TForm4::Timer2Timer() {
    switch (gateway_.autoStartTick()) {
        case AutoStartAction::ActivateServer:
            Timer2->setInterval(kAutoStartIntervalMs);
            if (!Button11Click()) return;  // the rest of this tick is skipped
            QApplication::processEvents();
            break;
        case AutoStartAction::KeepWaiting:
            QApplication::processEvents();
            break;
        case AutoStartAction::EnterServiceMode:
            Timer2->stop();
            Button4Click();
            QApplication::processEvents();
            break;
        case AutoStartAction::StartCycle:
            hide();
            Timer2->stop();
            Button5Click();
            if (gateway_.cycle().endedOnError() && !shutdownRequested_) unattendedCycleFailed();
            break;
    }
}

void TForm4::refreshStatusLine() {
    const QString text = fromText(statusLine(gateway_.status()));
    if (LabelStatus->text() != text) LabelStatus->setText(text);
}

void TForm4::showError(const std::string& text) {
    gateway_.log().append(formatTimeOfDay(std::chrono::system_clock::now()) + " " + text);
    pelvan::reportError(text, this);
}

void TForm4::unattendedCycleFailed() {
    // Never a hidden process that polls nothing: an operator sees the service mode, a service
    // manager sees the process end with status 1 and can restart it.
    show();
    Button4Click();
    if (!headless()) return;
    shutdownRequested_ = true;
    exitStatus_ = 1;
    close();
}

void TForm4::ComboBox4Change() {
    const RenderedView view = gateway_.renderView(ComboBox4->currentIndex(), CheckBox4->isChecked());
    ComboBox4->setToolTip(ComboBox4->currentText());
    QStringList lines;
    for (const auto& line : view.lines) lines << fromText(line);
    Memo2->setPlainText(lines.join(QLatin1Char('\n')));
    if (!view.error.empty()) showError(view.error);
}

void TForm4::Button10Click() { ComboBox4Change(); }

}  // namespace pelvan
