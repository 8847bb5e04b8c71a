// The gateway's one window, without a toolkit: it builds on one Runtime (the program: its
// gateway, the operator's switches, the shutdown order and the exit status) and works its
// controls through a Skin. The form keeps the window's rules. Its handlers keep their
// window-definition names and stay thin: they read the controls, call one operation of the
// gateway, write the controls. The skin passes its events in through Click, Change, TimerTick
// and FormClose.
#pragma once

#include "form/controls.h"
#include "form/form_cycle_ui.h"
#include "form/skin.h"
#include "form/status_notice.h"
#include "gateway/gateway.h"
#include "runtime/runtime.h"

#include <exception>
#include <string>

namespace pelvan {

class TForm4 {
public:
    // `executablePath` gives the base name of the parameters and address list files; `skin`
    // has built its controls from kControls and outlives the form. Fills the setting fields,
    // starts the timers and runs FormCreate.
    TForm4(const std::string& executablePath, Skin& skin);
    TForm4(const TForm4&) = delete;
    TForm4& operator=(const TForm4&) = delete;

    // The skin's events. A click of a button runs that button's handler; a change of an edit's
    // text, a check box or a combo box's text or selection updates the settings, the server's
    // switches or the view; a timer's tick runs its handler. Other controls are ignored.
    void Click(Control button);
    void Change(Control control);
    void TimerTick(Timer timer);

    // The window's close by the operator: while polling runs or Modbus clients are connected it
    // asks first whether to end the gateway (default no), then about the settings; the
    // parameters are saved; returns true, and ends the program through the skin, when the
    // window may close. A failed save keeps it open (but for a termination signal, which ends
    // with status 1). While the cycle runs, a close that saved checks STOP and
    // the program ends once the turn in progress has ended and the cycle has returned.
    bool FormClose();

    // Ends the program in order (SIGTERM, SIGINT): a running cycle ends its turn at once (the
    // wait in progress fails), the parameters are saved, the window closes.
    void requestShutdown();

    // Handlers, named after the control and event they serve.
    void FormCreate();
    bool SaveParametersClick();  // false when the file could not be written
    void Button4Click();         // "Zatrzymaj..": end the auto-start, enter the service mode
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

    // "Pokaż okno" of the notification-area icon, and a second start in the same folder: the
    // window comes to the front; one that the unattended run hid comes back in the service view,
    // polling going on.
    void showWindowOnRequest();
    // "Zakończ" of the icon: the ordered end, as a close of the window but asking nothing (the
    // turn in progress ends, the parameters are saved, the program exits). A failed save brings
    // the window back.
    void endOnRequest();
    // "Ukryj", and the window minimised: a window that the unattended run hid and "Pokaż okno"
    // brought back goes behind the icon again while that run polls; otherwise nothing.
    void hideOnRequest();

    // Moves the event log's new lines into Memo1, all at once.
    void refreshLog();

    Gateway& gateway() { return gateway_; }
    Runtime& runtime() { return runtime_; }

private:
    void setParameterFields(Parameters fields);
    void setCompactState();
    // The service mode's size, controls and tabs, and a fresh log file name in Edit1.
    void showServiceMode();
    // The auto-start ends wherever it stands: its timer stops, it starts nothing more.
    void endAutoStart();
    // The operator clicked or changed something: in the service mode that the auto-start opened
    // by itself, the operator decides from then on.
    void operatorActed();
    // The auto-start's activation of the Modbus server, and each retry of a port that could
    // not be bound; false when the server does not listen.
    bool activateForAutoStart();
    void showAddressList();
    // ComboBox3 after "-" removed the entry at `removed`: the entry now in its place.
    void showEntryAt(int removed);
    // What the server threads left for the window: new log lines, the status line, Label12's colour.
    void refreshFromServerThreads();
    void refreshStatusLine();
    // Hides the window for the unattended run, the notification-area icon standing in for it,
    // or shows it again.
    void setWindowHidden(bool hidden);
    // The cycle the auto-start began has ended on an error.
    void unattendedCycleFailed();
    // The standard error message, and a time-stamped line in the event log.
    void showError(const std::string& text);
    // CheckBox1 "STOP" checked or unchecked by the form, and the switch with it.
    void setStop(bool on);

    // A setting field checked: marked when its text is not valid, the reason in its hint and,
    // when the operator has just `typed` it, in the status line.
    void checkSetting(Control field, bool typed);
    // FormClose; `byOperator` false for "Zakończ", which asks nothing.
    bool close(bool byOperator);
    // The question of a close by the operator while polling runs or Modbus clients are
    // connected, naming what stops; false (the default) keeps the window and the gateway.
    bool endConfirmed();
    // The questions of a close by the operator about the settings; false when the window is to
    // stay open.
    bool closeConfirmed();
    // A confirmation of what the operator did, before the gateway's state for 30 s at most.
    void say(const std::string& text);
    // The message about the setting fields while one is not valid, once the operator has typed
    // one so or a close has refused to save them; empty, both forgotten, once all are valid.
    std::string settingsNotice();
    // An operator's action refused: the message over the window and in the status line.
    void refuse(const std::string& text);
    // A time-stamped line in the event log.
    void logLine(const std::string& text);

    friend class FormCycleUi;

    Skin& skin_;
    FormCycleUi cycleUi_{*this};
    Runtime runtime_;
    Gateway& gateway_ = runtime_.gateway();
    FileNames namesAtStart_;  // the files' names for the help where the files were not found
    EventLog::Cursor memoCursor_;
    std::string statusShown_;
    uint64_t shownListVersion_ = 0;  // the address list's version that ComboBox3 shows
    Colour label12Colour_ = definition(Control::Label12).colour;
    bool connectingByHand_ = false;  // "Połącz." is waiting for its connection
    bool windowHidden_ = false;      // hidden by the unattended run
    bool unattended_ = false;        // the cycle that the auto-start began runs
    bool serviceMode_ = false;       // entered once, by "Zatrzymaj.." or the auto-start
    bool closeRequested_ = false;    // closed while the cycle ran: end once it returns (STOP holds till then)
    StatusNotice notice_;            // what leads the status line
    Control lastTypedSetting_ = Control::LabelStatus;  // the setting field typed last; none yet
    bool settingsSaid_ = false;         // a setting field was typed invalid: the status line says why
    bool saveRefused_ = false;          // a close left the settings unsaved for a field not valid
    bool overwriteParameters_ = false;  // the operator agreed to overwrite a file not loaded
};

}  // namespace pelvan
