// The gateway's one window: it owns every control and one Gateway. Its handlers keep their
// window-definition names and stay thin: they read the controls, call one operation of the
// gateway, write the controls.
#pragma once

#include "app/form_cycle_ui.h"
#include "gateway/gateway.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace pelvan {

class TForm4 : public QWidget {
    Q_OBJECT

public:
    // `executablePath` gives the base name of the parameters and address list files.
    explicit TForm4(const std::string& executablePath, QWidget* parent = nullptr);
    ~TForm4() override;

    // Ends the program in order (SIGTERM, SIGINT): a running cycle ends its turn at once (the
    // wait in progress fails), the parameters are saved, the application quits; with status 1
    // when the save failed.
    void requestShutdown();

    // Handlers, named after the control and event they serve.
    void FormCreate();
    bool SaveParametersClick();  // false when the file could not be written
    void Button4Click();         // "Zatrzymaj..": enter the service mode
    void Button6Click();         // "+"
    void Button7Click();         // "-"
    void Button12Click();        // "Zapisz do pliku"
    void Button1Click();         // "Połącz."
    void Button2Click();         // "Rozłącz."
    void Button5Click();         // "START": the acquisition cycle
    bool Button11Click();        // "Active"; false when the server could not be activated
    void Button3Click();         // "Stop active"
    void Timer2Timer();          // one step of the auto-start sequence
    void ComboBox4Change();      // renders the chosen diagnostic view
    void Button10Click();        // "Powtórz"

    // Moves the event log's new lines into Memo1, all at once.
    void refreshLog();

    Gateway& gateway() { return gateway_; }

    // Controls of tab "Serwis..".
    QTabWidget* PageControl1;
    QWidget* TabSheetService;
    QWidget* TabSheetController;
    QWidget* TabSheetModbus;
    QFrame* Panel5;
    QPushButton* Button4;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox1;
    QPushButton* Button5;
    QLabel* Label2;
    QLineEdit* Edit1;
    QPushButton* Button12;
    QPushButton* SaveParameters;
    QPlainTextEdit* Memo1;

    // Controls of tab "ZT48K TCP/IP".
    QFrame* PanelController;
    QLabel* Label5;
    QPushButton* Button9;
    QPushButton* Button13;
    QLineEdit* Edit7;
    QLabel* Label6;
    QComboBox* ComboBox3;
    QPushButton* Button14;
    QPushButton* Button15;
    QLabel* Label8;
    QLineEdit* Edit9;
    QLabel* Label9;
    QLineEdit* Edit10;
    QLabel* Label10;
    QLineEdit* Edit11;
    QLabel* Label13;
    QComboBox* ComboBox4;
    QPushButton* Button16;
    QPlainTextEdit* Memo2;
    QLineEdit* Edit2;  // never visible: the port connections use, follows Edit7
    QLineEdit* Edit3;  // never visible: the request sent to the controllers

    // Controls of tab "MOD.BUS TCP/IP".
    QFrame* PanelModbus;
    QLabel* Label12;
    QLabel* Label11;
    QLineEdit* Edit4;
    QPushButton* Button11;
    QPushButton* Button3;
    QCheckBox* CheckBox6;

    QTimer* Timer2;

    // The status line under the panel, in every state of the window.
    QLabel* LabelStatus;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    // The setting fields write every change into the gateway's settings.
    void mirrorSettingFields();
    void setParameterFields(const Parameters& fields);
    void setCompactState();
    void showAddressList();
    std::string automaticLogFileName() const;
    // What the server threads left for the window: new log lines, Label12's colour.
    void refreshFromServerThreads();
    // The cycle the auto-start began has ended on an error.
    void unattendedCycleFailed();
    // The standard error message over this window, and a time-stamped line in the event log.
    void showError(const std::string& text);
    void refreshStatusLine();
    // ComboBox3 after "-" removed the entry at `removed`: the entry now in its place.
    void showEntryAt(int removed);

    friend class FormCycleUi;

    FormCycleUi cycleUi_{*this};
    Gateway gateway_;
    EventLog::Cursor memoCursor_;
    uint64_t shownListVersion_ = 0;  // the address list's version that ComboBox3 shows
    bool connectingByHand_ = false;   // "Połącz." is waiting for its connection
    bool closeRequested_ = false;     // closed while the cycle ran: end once it returns
    bool shutdownRequested_ = false;  // a termination signal, or the unattended cycle failed headless
    int exitStatus_ = 0;
};

}  // namespace pelvan
