#include "form/tform4.h"

#include "base/local_time.h"
#include "base/trim.h"
#include "files/address_entry.h"
#include "files/setting_checks.h"
#include "form/error_line.h"
#include "form/help.h"
#include "gateway/auto_start.h"
#include "views/operator_status.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

namespace pelvan {

namespace {

constexpr int kLogRefreshMs = 100;
constexpr size_t kAutomaticLogNameLength = 23;  // "slave" + yyyymmddhhmmss + ".txt"

std::string automaticLogFileName() {
    return "slave" + formatDateTimeDigits(std::chrono::system_clock::now()) + ".txt";
}

int panel5Height() { return definition(Control::Panel5).place.height; }

// The setting fields checked as typed, with the setting each one holds.
struct SettingControl {
    Control control;
    SettingField field;
    std::string Parameters::*text;
};
constexpr std::array<SettingControl, 5> kSettingControls{{
    {Control::Edit7, SettingField::ControllerPort, &Parameters::controllerPort},
    {Control::Edit9, SettingField::FirstConnectDelay, &Parameters::firstConnectDelay},
    {Control::Edit10, SettingField::ActiveConnectDelay, &Parameters::activeConnectDelay},
    {Control::Edit11, SettingField::ReadDelay, &Parameters::readDelay},
    {Control::Edit4, SettingField::ModbusPort, &Parameters::modbusPort},
}};

const SettingControl* settingControl(Control control) {
    for (const SettingControl& setting : kSettingControls)
        if (setting.control == control) return &setting;
    return nullptr;
}

// `name` as the full path it is written to.
std::string fullPath(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(name, ec);
    return ec ? name : full.lexically_normal().string();
}

std::string addressListFile(const Gateway& gateway) {
    return gateway.files() ? gateway.files()->addressListFile : std::string();
}

std::string addressListFault(const Gateway& gateway, const std::exception& e) {
    const std::string path =
        gateway.files() ? " „" + gateway.files()->addressListPath() + "”" : std::string();
    return "Nie można zmienić listy adresów w pliku" + path + ": " + e.what();
}

}  // namespace

TForm4::TForm4(const std::string& executablePath, Skin& skin)
    : skin_(skin), runtime_(executablePath, cycleUi_), namesAtStart_(formFileNames("", executablePath)) {
    // The switches start as the skin built the boxes from the window definition.
    OperatorSwitches& switches = runtime_.switches();
    switches.stop = skin_.checked(Control::CheckBox1);
    switches.logControllerTraffic = skin_.checked(Control::CheckBox3);
    switches.keepWholeLog = skin_.checked(Control::CheckBox4);
    switches.autoAddressList = skin_.checked(Control::CheckBox5);
    setParameterFields(gateway_.settings());
    skin_.startTimer(Timer::Refresh, kLogRefreshMs);
    skin_.startTimer(Timer::Timer2, kAutoStartFirstIntervalMs);  // enabled as the window is defined
    FormCreate();
}

void TForm4::Click(Control button) {
    if (button == Control::Button5)
        endAutoStart();  // START: the operator decides
    else if (button != Control::Button16)
        operatorActed();  // "Powtórz" only shows a view again
    switch (button) {
        case Control::Button4: Button4Click(); break;
        case Control::Button5: Button5Click(); break;
        case Control::Button12: Button12Click(); break;
        case Control::SaveParameters: SaveParametersClick(); break;
        case Control::Button9: Button1Click(); break;
        case Control::Button13: Button2Click(); break;
        case Control::Button14: Button6Click(); break;
        case Control::Button15: Button7Click(); break;
        case Control::Button16: Button10Click(); break;
        case Control::Button11: Button11Click(); break;
        case Control::Button3: Button3Click(); break;
        case Control::ButtonHide: hideOnRequest(); break;
        case Control::ButtonHelp:
            skin_.showInformation(kHelpTitle, helpText(gateway_.files() ? *gateway_.files() : namesAtStart_));
            break;
        case Control::ButtonAbout: skin_.showInformation(kAboutTitle, aboutText()); break;
        default: break;
    }
}

void TForm4::Change(Control control) {
    Parameters& settings = gateway_.settings();
    ModbusFlags& flags = gateway_.flags();
    // The setting fields write every change into the settings, checked as typed.
    if (const SettingControl* setting = settingControl(control)) {
        std::string text = skin_.text(control);
        if (text == settings.*setting->text) return;  // the form's own setText, passed back
        operatorActed();
        settings.*setting->text = std::move(text);
        checkSetting(control, true);
        return;
    }
    // The log file's name and the choice of a view change nothing; STOP counts once checked (the
    // cycle unchecks it as it starts).
    if (control != Control::Edit1 && control != Control::ComboBox4 &&
        (control != Control::CheckBox1 || skin_.checked(control)))
        operatorActed();
    switch (control) {
        case Control::ComboBox3: settings.address = skin_.text(control); break;
        // The server threads read these check boxes through atomic mirrors.
        case Control::CheckBox2: flags.logTraffic = skin_.checked(control); break;
        case Control::CheckBox3:  // and the acquisition, through the runtime's switch
            flags.logConnections = skin_.checked(control);
            runtime_.switches().logControllerTraffic = skin_.checked(control);
            break;
        case Control::CheckBox6:
            settings.maxRegistersOff = skin_.checked(control);
            flags.maxRegistersOff = settings.maxRegistersOff;
            break;
        case Control::ComboBox4: ComboBox4Change(); break;
        // The acquisition reads these through the runtime's switches.
        case Control::CheckBox1:
            runtime_.switches().stop = skin_.checked(control);
            refreshStatusLine();  // STOP's wait shows at once
            break;
        case Control::CheckBox4: runtime_.switches().keepWholeLog = skin_.checked(control); break;
        case Control::CheckBox5: runtime_.switches().autoAddressList = skin_.checked(control); break;
        default: break;
    }
}

void TForm4::TimerTick(Timer timer) {
    if (timer == Timer::Timer2) {
        Timer2Timer();
        return;
    }
    if (gateway_.serverRetryDue()) activateForAutoStart();
    refreshFromServerThreads();
    // The list as the cycle thins and re-reads it: redrawn at most once a tick, never per turn,
    // and not while the window is hidden (the unattended run).
    if (!windowHidden_ && gateway_.addresses().version() != shownListVersion_) showAddressList();
}

void TForm4::FormCreate() {
    const std::vector<std::string> errors = gateway_.loadAtStart();
    // A skin may pass the changes of ComboBox3 back while the address list fills it: keep the
    // loaded settings aside.
    const Parameters loaded = gateway_.settings();
    showAddressList();
    setParameterFields(loaded);
    for (const auto& error : errors) showError(error);
    if (!errors.empty()) return;  // the window keeps the size and tabs of its definition
    setCompactState();
}

void TForm4::setCompactState() {
    for (const ControlDef& control : kControls)
        if (control.shown == Shown::NotCompact) skin_.setVisible(control.id, false);
    skin_.resizeWindow(kCompactWidth, panel5Height() + kCompactExtraHeight);
    skin_.showTab(Tab::Service);
    skin_.setTabVisible(Tab::Controller, false);
    skin_.setTabVisible(Tab::Modbus, false);
    skin_.setTabVisible(Tab::Measurements, false);
}

void TForm4::Button4Click() {
    endAutoStart();
    showServiceMode();
}

void TForm4::endAutoStart() {
    skin_.stopTimer(Timer::Timer2);
    gateway_.stopAutoStart();
}

void TForm4::operatorActed() {
    if (gateway_.operatorActed()) skin_.stopTimer(Timer::Timer2);
}

void TForm4::showServiceMode() {
    serviceMode_ = true;
    for (const ControlDef& control : kControls)
        if (control.shown == Shown::NotCompact || control.shown == Shown::ServiceMode)
            skin_.setVisible(control.id, true);
    skin_.setTabVisible(Tab::Controller, true);
    skin_.setTabVisible(Tab::Modbus, true);
    skin_.setTabVisible(Tab::Measurements, true);
    skin_.resizeWindow(kServiceWidth, panel5Height() + kServiceExtraHeight);
    skin_.setText(Control::Edit1, automaticLogFileName());
    skin_.setEnabled(Control::Button4, false);
    if (const std::string notice = runtime_.parametersNotLoadedNotice(); !notice.empty()) showError(notice);
}

void TForm4::showAddressList() {
    const std::string text = skin_.text(Control::ComboBox3);
    skin_.setItems(Control::ComboBox3, gateway_.addresses().items());
    shownListVersion_ = gateway_.addresses().version();
    skin_.setText(Control::ComboBox3, text);
    gateway_.settings().address = text;
}

void TForm4::Button6Click() {
    const std::string entry(trimmed(skin_.text(Control::ComboBox3)));
    const std::string problem = addressEntryProblem(entry, gateway_.addresses().fileItems());
    if (!problem.empty()) {
        refuse(problem);
        return;
    }
    skin_.setText(Control::ComboBox3, entry);
    try {
        gateway_.addAddress(entry);
    } catch (const std::exception& e) {
        showAddressList();  // the new entry may be in memory
        showError(addressListFault(gateway_, e));
        return;
    }
    showAddressList();
    say("Dodano " + entry + " do listy adresów (" + addressListFile(gateway_) + ").");
}

void TForm4::Button7Click() {
    // The listed address that the field shows, chosen from the drop-down or typed.
    const std::vector<std::string>& items = gateway_.addresses().items();
    if (items.empty()) {
        refuse("Lista adresów jest pusta: nie ma czego usunąć. Wpisz adres i dodaj go przyciskiem „+”.");
        return;
    }
    const std::string address(trimmed(skin_.text(Control::ComboBox3)));
    if (address.empty()) {
        refuse("Nie wybrano adresu do usunięcia: wybierz go z listy rozwijanej albo wpisz i naciśnij „-”.");
        return;
    }
    if (std::find(items.begin(), items.end(), address) == items.end()) {
        refuse("Adresu " + address + " nie ma na liście adresów (" + addressListFile(gateway_) +
               "): nie ma czego usunąć. Wybierz adres z listy rozwijanej.");
        return;
    }
    const std::string file = addressListFile(gateway_);
    if (!skin_.ask("Usunąć " + address + " z listy adresów (" + file +
                   ")? Ten sterownik nie będzie odpytywany.")) {
        say("Nie usunięto " + address + " z listy adresów.");
        return;
    }
    // The cycle ran while the question stood: the entry's place is taken anew.
    const std::vector<std::string>& now = gateway_.addresses().items();
    const int selected = static_cast<int>(std::find(now.begin(), now.end(), address) - now.begin());
    if (selected == static_cast<int>(now.size())) {
        refuse("Adresu " + address + " nie ma już na liście adresów (" + file + "): nic nie usunięto.");
        return;
    }
    try {
        gateway_.removeAddress(selected);
    } catch (const std::exception& e) {
        showAddressList();
        showError(addressListFault(gateway_, e));
        return;
    }
    showAddressList();
    showEntryAt(selected);
    say("Usunięto " + address + " z listy adresów (" + file + ").");
}

void TForm4::showEntryAt(int removed) {
    // The removed address must not stay in the field, where the close would save it as line 6.
    const int count = gateway_.addresses().size();
    if (count == 0)
        skin_.setText(Control::ComboBox3, "");
    else
        skin_.select(Control::ComboBox3, std::min(removed, count - 1));
    gateway_.settings().address = skin_.text(Control::ComboBox3);
}

void TForm4::setParameterFields(Parameters fields) {
    gateway_.settings() = fields;  // first: the fields' changes that a skin passes back are no news
    skin_.setText(Control::Edit7, fields.controllerPort);
    skin_.setText(Control::Edit2, fields.controllerPort);  // the connections' port follows the stored one
    skin_.setText(Control::Edit9, fields.firstConnectDelay);
    skin_.setText(Control::Edit10, fields.activeConnectDelay);
    skin_.setText(Control::Edit11, fields.readDelay);
    skin_.setText(Control::Edit4, fields.modbusPort);
    skin_.setText(Control::ComboBox3, fields.address);
    skin_.setChecked(Control::CheckBox6, fields.maxRegistersOff);
    gateway_.flags().maxRegistersOff = fields.maxRegistersOff;
    for (const SettingControl& setting : kSettingControls) checkSetting(setting.control, false);
}

void TForm4::checkSetting(Control field, bool typed) {
    const SettingControl& setting = *settingControl(field);
    const std::string problem = settingProblem(setting.field, gateway_.settings().*setting.text);
    skin_.setInvalid(field, !problem.empty());
    skin_.setHint(field, problem.empty() ? definition(field).hint : problem);
    if (!typed) return;
    lastTypedSetting_ = field;
    if (!problem.empty()) settingsSaid_ = true;
    notice_.endConfirmation();  // what the operator types now is newer
    refreshStatusLine();
}

std::string TForm4::settingsNotice() {
    std::string typed;
    std::string first;
    for (const SettingControl& setting : kSettingControls) {
        const std::string problem = settingProblem(setting.field, gateway_.settings().*setting.text);
        if (problem.empty()) continue;
        if (setting.control == lastTypedSetting_) typed = problem;
        if (first.empty()) first = problem;
    }
    if (first.empty()) {
        settingsSaid_ = saveRefused_ = false;  // all mended: the message goes
        return {};
    }
    if (saveRefused_)
        return "Ustawienia nie zostały zapisane: popraw zaznaczone pola i zamknij okno ponownie.";
    // While polling runs, the status line says instead which value the polling keeps.
    if (!settingsSaid_ || gateway_.cycle().running()) return {};
    return typed.empty() ? first : typed;
}

bool TForm4::endConfirmed() {
    const bool polling = gateway_.cycle().running();
    const int clients = gateway_.flags().clientCount.load(std::memory_order_relaxed);
    if (!polling && clients == 0) return true;
    std::string stops;
    if (polling) stops = "odpytywanie sterowników się zakończy";
    if (clients > 0) {
        if (!stops.empty()) stops += ", a ";
        stops += "serwer Modbus rozłączy klientów połączonych teraz (" + std::to_string(clients) + ")";
    }
    if (skin_.ask("Zamknąć bramkę? Po zamknięciu okna " + stops +
                  ". Przy „Nie” bramka działa dalej, a okno zostaje otwarte."))
        return true;
    say("Bramka działa dalej: okna nie zamknięto.");
    return false;
}

bool TForm4::closeConfirmed() {
    if (gateway_.parametersNotLoaded()) {
        overwriteParameters_ =
            skin_.ask(gateway_.parametersNotLoadedText() +
                      "\n\nNadpisać ten plik ustawieniami z okna? Przy „Nie” plik zostaje bez zmian.");
        if (!overwriteParameters_) return true;  // nothing is saved, nothing to check
    }
    std::string problems;
    for (const SettingControl& setting : kSettingControls) {
        const std::string problem = settingProblem(setting.field, gateway_.settings().*setting.text);
        if (!problem.empty()) problems += problem + "\n";
    }
    if (problems.empty()) return true;
    if (skin_.ask(problems +
                  "\nZapisać ustawienia mimo to? Przy „Nie” okno zostaje otwarte: popraw zaznaczone "
                  "pola i zamknij je ponownie."))
        return true;
    saveRefused_ = true;
    notice_.endConfirmation();
    refreshStatusLine();
    return false;
}

bool TForm4::SaveParametersClick() {
    const std::string error = runtime_.saveParameters(overwriteParameters_);
    if (!error.empty()) showError(error);
    return error.empty();
}

void TForm4::Button12Click() {
    if (skin_.text(Control::Edit1).empty()) skin_.setText(Control::Edit1, automaticLogFileName());
    const std::string path = fullPath(skin_.text(Control::Edit1));
    try {
        gateway_.saveLog(skin_.text(Control::Edit1));
    } catch (const std::exception& e) {
        showError("Nie można zapisać historii do pliku „" + path + "”: " + e.what());
        return;  // the log is kept, Edit1 keeps its text
    }
    const std::string saved = "Historię zapisano do pliku „" + path + "”.";
    logLine(saved);
    refreshLog();
    say(saved);
    const size_t length = skin_.text(Control::Edit1).size();
    if (length == 0 || length == kAutomaticLogNameLength)
        skin_.setText(Control::Edit1, automaticLogFileName());
}

void TForm4::refreshLog() {
    EventLog::Changes changes = gateway_.log().changesSince(memoCursor_);
    if (changes.cleared) skin_.setLines(Control::Memo1, {});
    if (!changes.lines.empty()) skin_.appendLines(Control::Memo1, changes.lines);
}

bool TForm4::FormClose() { return close(true); }

bool TForm4::close(bool byOperator) {
    // An operator's close asks first; "Zakończ", a termination signal, or a close that already
    // waited for the cycle, never asks (and so never overwrites a file that was not loaded).
    const bool shutdown = runtime_.shutdownRequested();
    const bool asks = byOperator && !shutdown && !closeRequested_;
    if (asks && (!endConfirmed() || !closeConfirmed())) return false;
    // The parameters go to the start directory. A failed save keeps the window open; only a
    // termination signal ends the program without a successful save.
    // (The runtime's exit status follows the last save.)
    if (!SaveParametersClick() && !shutdown) return false;
    if (gateway_.cycle().running()) {
        // The cycle watches nothing but STOP: the program ends once it has returned.
        closeRequested_ = true;
        setStop(true);
        refreshStatusLine();
        return false;
    }
    skin_.endProgram(runtime_.exitStatus());
    return true;
}

void TForm4::requestShutdown() {
    setStop(true);
    // Every turn in flight ends at once; the window closes once the cycle has returned.
    runtime_.endTurnsNow();
    if (!gateway_.cycle().running()) skin_.closeWindow();
}

void TForm4::setStop(bool on) {
    skin_.setChecked(Control::CheckBox1, on);
    runtime_.switches().stop = on;
}

void TForm4::refreshFromServerThreads() {
    gateway_.server().sayRefusalsDue();
    refreshLog();
    refreshStatusLine();
    const Colour colour = gateway_.flags().anyClientConnected() ? Colour::Green : Colour::Red;
    if (colour != label12Colour_) {
        label12Colour_ = colour;
        skin_.setColour(Control::Label12, colour);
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
    if (gateway_.cycle().running()) return;  // START pressed while the cycle ran
    // A close or a termination signal while the cycle ran ends the program now; when that
    // close's save fails, the window stays and a later START polls again.
    // That close asks nothing again: closeRequested_ holds while it runs.
    if (closeRequested_ || runtime_.shutdownRequested()) skin_.closeWindow();
    closeRequested_ = false;
}

bool TForm4::Button11Click() {
    try {
        gateway_.activateServer();
    } catch (const std::exception& e) {
        showError(runtime_.activationFault(e));
        return false;
    }
    return true;
}

bool TForm4::activateForAutoStart() {
    const Runtime::Activation activation = runtime_.activateForAutoStart();
    if (!activation.error.empty()) showError(activation.error);
    if (!activation.said.empty()) say(activation.said);
    return activation.listening;
}

void TForm4::Button3Click() { gateway_.deactivateServer(); }

void TForm4::Timer2Timer() {
    switch (gateway_.autoStartTick()) {
        case AutoStartAction::ActivateServer:
            skin_.startTimer(Timer::Timer2, kAutoStartIntervalMs);
            if (!activateForAutoStart()) return;  // the rest of this tick is skipped
            skin_.processEvents();
            break;
        case AutoStartAction::KeepWaiting: skin_.processEvents(); break;
        case AutoStartAction::OpenServiceMode:
            // The timer goes on: a client that comes later still starts the unattended polling.
            showServiceMode();
            skin_.processEvents();
            break;
        case AutoStartAction::Nothing: skin_.stopTimer(Timer::Timer2); break;
        case AutoStartAction::StartCycle:
            unattended_ = true;
            setWindowHidden(true);
            skin_.stopTimer(Timer::Timer2);
            Button5Click();
            unattended_ = false;
            skin_.setVisible(Control::ButtonHide, false);
            if (gateway_.cycle().endedOnError() && !runtime_.shutdownRequested()) unattendedCycleFailed();
            break;
    }
}

void TForm4::refreshStatusLine() {
    GatewayStatus status = gateway_.status();
    status.stopping = runtime_.switches().stop;
    status.closing = closeRequested_ || runtime_.shutdownRequested();
    std::string text = statusLine(status);
    const std::string notice = notice_.text(settingsNotice(), StatusNotice::Clock::now());
    if (!notice.empty()) text = notice + " " + text;
    if (text == statusShown_) return;
    skin_.setText(Control::LabelStatus, text);
    statusShown_ = std::move(text);
}

void TForm4::showError(const std::string& text) {
    logLine(text);
    reportErrorOnStderr(text);
    skin_.showError(text);
}

void TForm4::logLine(const std::string& text) {
    gateway_.log().append(formatTimeOfDay(std::chrono::system_clock::now()) + " " + text);
}

void TForm4::say(const std::string& text) {
    notice_.confirm(text, StatusNotice::Clock::now());
    refreshStatusLine();
}

void TForm4::refuse(const std::string& text) {
    say(text);
    skin_.showError(text);
}

void TForm4::unattendedCycleFailed() {
    // Never a hidden process that polls nothing: an operator sees the service mode, a service
    // manager sees the process end with status 1 and can restart it.
    setWindowHidden(false);
    Button4Click();
    if (!skin_.headless()) return;
    runtime_.unattendedPollingFailed();
    skin_.closeWindow();
}

void TForm4::setWindowHidden(bool hidden) {
    windowHidden_ = hidden;
    skin_.setWindowVisible(!hidden);
    skin_.setTrayIconVisible(hidden);
}

void TForm4::showWindowOnRequest() {
    // Only the unattended run hides the window, and it never entered the service mode. A window
    // on show keeps its state: a request during the auto-start does not end it.
    const bool wasHidden = windowHidden_;
    setWindowHidden(false);
    if (!wasHidden) return;
    if (!serviceMode_) Button4Click();
    skin_.setVisible(Control::ButtonHide, unattended_);
}

void TForm4::hideOnRequest() {
    if (!unattended_ || windowHidden_) return;
    setWindowHidden(true);
}

void TForm4::endOnRequest() {
    if (close(false) || closeRequested_) return;  // ended, or ends with the turn in progress
    showWindowOnRequest();                        // the save failed: its message stands over the window
}

void TForm4::ComboBox4Change() {
    const int index = skin_.selectedIndex(Control::ComboBox4);
    const RenderedView view = gateway_.renderView(index, skin_.checked(Control::CheckBox4));
    const bool isItem = index >= 0 && index < static_cast<int>(kViewItems.size());
    skin_.setHint(Control::ComboBox4, isItem ? kViewItems[static_cast<size_t>(index)] : "");
    skin_.setLines(Control::Memo2, view.lines);
    if (!view.error.empty()) showError(view.error);
}

void TForm4::Button10Click() { ComboBox4Change(); }

}  // namespace pelvan
