#include "tform4.h"

#include "address_list.h"
#include "file_names.h"
#include "parameters_file.h"
#include "report_error.h"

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
    : QWidget(parent), executablePath_(executablePath) {
    createControls();
    store_ = std::make_unique<MeasurementStore>();

    auto* logTimer = new QTimer(this);
    connect(logTimer, &QTimer::timeout, this, &TForm4::refreshLog);
    logTimer->start(kLogRefreshMs);

    connect(Button4, &QPushButton::clicked, this, &TForm4::Button4Click);
    connect(Button14, &QPushButton::clicked, this, &TForm4::Button6Click);
    connect(Button15, &QPushButton::clicked, this, &TForm4::Button7Click);
    connect(Button12, &QPushButton::clicked, this, &TForm4::Button12Click);
    connect(SaveParameters, &QPushButton::clicked, this, &TForm4::SaveParametersClick);

    FormCreate();
}

TForm4::~TForm4() = default;

void TForm4::FormCreate() {
    try {
        fileNames_ = std::make_unique<FileNames>(formFileNamesAtStart(executablePath_));
        addressList_ = std::make_unique<AddressList>(fileNames_->addressListPath(),
                                                     fileNames_->defaultAddressListPath());
        try {
            addressList_->loadAtStart();
        } catch (...) {
            showAddressList();
            throw;
        }
        showAddressList();

        Parameters fields = parameterFields();
        try {
            loadParameters(fileNames_->parametersPath(), fields);
        } catch (...) {
            setParameterFields(fields);  // the lines before the bad one keep their new texts
            throw;
        }
        setParameterFields(fields);
    } catch (const std::exception& e) {
        reportError(e.what());
        return;  // the window keeps the size and tabs of its definition
    }
    setCompactState();
    autoStartStep = 0;
    autoStartChecks = 0;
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
    for (const auto& item : addressList_->items()) ComboBox3->addItem(fromText(item));
    ComboBox3->setCurrentIndex(-1);
    ComboBox3->setEditText(text);
}

void TForm4::Button6Click() {
    try {
        addressList_->add(toText(ComboBox3->currentText()));
    } catch (const std::exception& e) {
        showAddressList();  // the new entry stays in memory
        reportError(e.what());
        return;
    }
    showAddressList();
}

void TForm4::Button7Click() {
    // The entry selected in the drop-down; typing over the text leaves nothing selected.
    int selected = ComboBox3->currentIndex();
    if (selected >= 0 && ComboBox3->itemText(selected) != ComboBox3->currentText()) selected = -1;
    try {
        addressList_->remove(selected);
    } catch (const std::exception& e) {
        showAddressList();
        reportError(e.what());
        return;
    }
    showAddressList();
}

Parameters TForm4::parameterFields() const {
    Parameters fields;
    fields.controllerPort = toText(Edit7->text());
    fields.firstConnectDelay = toText(Edit9->text());
    fields.activeConnectDelay = toText(Edit10->text());
    fields.readDelay = toText(Edit11->text());
    fields.modbusPort = toText(Edit4->text());
    fields.address = toText(ComboBox3->currentText());
    fields.maxRegistersOff = CheckBox6->isChecked();
    return fields;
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
    if (!fileNames_) return false;
    try {
        saveParameters(fileNames_->parametersPath(), parameterFields());
    } catch (const std::exception& e) {
        reportError(e.what());
        return false;
    }
    return true;
}

void TForm4::Button12Click() {
    if (Edit1->text().isEmpty()) Edit1->setText(fromText(automaticLogFileName()));
    try {
        eventLog_.save(toText(Edit1->text()));
    } catch (const std::exception& e) {
        reportError(e.what());
        return;  // the log is kept, Edit1 keeps its text
    }
    eventLog_.clear();
    refreshLog();
    const auto length = Edit1->text().toLocal8Bit().size();
    if (length == 0 || length == kAutomaticLogNameLength) Edit1->setText(fromText(automaticLogFileName()));
}

void TForm4::refreshLog() {
    EventLog::Changes changes = eventLog_.changesSince(memoCursor_);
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
    // FormClose: the parameters go to the start directory; a failed save keeps the window open.
    if (!SaveParametersClick() && !quitRequested_) {
        event->ignore();
        return;
    }
    if (cycleRunning_) {
        // The cycle watches nothing but STOP: the program ends once it has returned.
        quitRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
    QApplication::quit();
}

void TForm4::requestShutdown() {
    quitRequested_ = true;
    CheckBox1->setChecked(true);
    if (!cycleRunning_) close();
}

}  // namespace pelvan
