/*
 * Joins the parts of the gateway into operations for the window's handlers, most of them one or
 * two calls to the part that does the work. The loads at start come first: they fill the file
 * names, the address list and the settings, and the later saves and views depend on whether the
 * names could be formed. Settings are read from the shared record at the moment of each call, so
 * an edit takes effect at the next activation or connection. Activating, deactivating and a failed
 * bind also update the auto-start's retry time, which the status then reports.
 */
#include "gateway/gateway.h"

#include "acquisition/controller_connection.h"
#include "base/errors.h"
#include "base/printable_text.h"
#include "base/text_file.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pelvan {

// Members are built in the order the class declares them: the store, log and flags before the
// server, and the address list and settings before the cycle. Keep that order, as both
// constructors are handed them.
Gateway::Gateway(std::string executablePath, CycleUi& ui)
    : executablePath_(std::move(executablePath)),
      server_(store_, log_, flags_),
      cycle_(store_, log_, addresses_, settings_, ui),
      ui_(ui) {
    attachClientEvents(client_, log_, ui_);
}

// Runs while every member still exists; the cycle, settings and address list would otherwise be
// destroyed before the server.
Gateway::~Gateway() { server_.deactivate(); }

std::vector<std::string> Gateway::loadAtStart() {
    std::vector<std::string> errors;
    try {
        files_ = formFileNamesAtStart(executablePath_);
    } catch (const std::exception& e) {
        // The clients file is still looked for, in whatever directory is current.
        server_.setClientsFile(formFileNames("", executablePath_).clientsPath());
        errors.push_back(
            std::string("Nie można odczytać folderu roboczego: ") + e.what() +
            ". Nie wczytano ani ustawień, ani listy adresów: uruchom program w istniejącym folderze, "
            "do którego masz dostęp.");
        // Leaves `files_` empty and the load state at NotLoaded, so saveParameters() returns false
        // even when the operator agrees to overwrite.
        return errors;
    }
    server_.setClientsFile(files_->clientsPath());
    // What a write killed half way left beside the files is of no use to anyone.
    removeLeftTemporaryFile(files_->parametersPath());
    removeLeftTemporaryFile(files_->addressListPath());
    // Assigned into the existing member, so the cycle's constructor argument remains the same
    // object.
    addresses_ = AddressList(files_->addressListPath(), files_->defaultAddressListPath());
    try {
        addresses_.loadAtStart();
    } catch (const std::exception& e) {
        errors.push_back(e.what());
    }
    try {
        const bool found = loadParameters(files_->parametersPath(), settings_);
        parametersLoad_ = found ? ParametersLoad::Loaded : ParametersLoad::Missing;
    } catch (const std::exception& e) {
        // The state stays at its initial NotLoaded here, which is what later blocks the save.
        parametersLoadError_ = e.what();
        errors.push_back(parametersNotLoadedText());
    }
    return errors;
}

bool Gateway::saveParameters(bool overwriteNotLoaded) {
    // An operator's file that could not be loaded is never overwritten with what the fields
    // hold instead (defaults, or half of it), unless the operator agreed.
    if (parametersLoad_ == ParametersLoad::NotLoaded && !(overwriteNotLoaded && files_)) return false;
    // `files_` is set here: Loaded and Missing are reached only after the names were formed, and
    // the test above covers NotLoaded.
    pelvan::saveParameters(files_->parametersPath(), settings_);
    return true;
}

std::string Gateway::parametersNotLoadedText() const {
    const std::string file = files_ ? " „" + printableText(files_->parametersPath()) + "”" : std::string();
    std::string text = "Plik ustawień" + file + " nie został wczytany przy starcie";
    if (!parametersLoadError_.empty()) text += ": " + parametersLoadError_;
    // The component's message may bring its own full stop; a second one is not added.
    return text.ends_with('.') ? text : text + ".";
}

std::string Gateway::parametersLeftAloneText() const {
    return parametersNotLoadedText() +
           " Plik zostaje bez zmian; ustawienia z okna nie zostały w nim zapisane.";
}

void Gateway::activateServer() {
    server_.activate(settings_.modbusPort);
    // Reached only if activate() did not throw, so a failed attempt leaves a pending retry in
    // place.
    autoStart_.endBindRetry();
}

bool Gateway::retryBindLater(const std::exception& error) {
    if (dynamic_cast<const ConversionError*>(&error) || dynamic_cast<const FileError*>(&error)) {
        autoStart_.endBindRetry();  // said once, as an operator's "Active"
        return false;
    }
    autoStart_.bindFailed(AutoStart::Clock::now());
    return true;
}

void Gateway::deactivateServer() {
    autoStart_.endBindRetry();
    server_.deactivate();
}

void Gateway::runCycle() { cycle_.run(); }

void Gateway::abortWait() {
    client_.Abort();
    cycle_.abortTurns();
}

void Gateway::connectByHand() {
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function.
    pelvan::connectByHand(client_, log_, ui_, settings_.address, settings_.controllerPort);
}

void Gateway::disconnectByHand() { pelvan::disconnectByHand(client_, ui_); }

void Gateway::addAddress(const std::string& text) { addresses_.add(text); }

void Gateway::removeAddress(int selectedIndex) { addresses_.remove(selectedIndex); }

void Gateway::saveLog(const std::string& path) { log_.saveAndClear(path); }

RenderedView Gateway::renderView(int index, bool keepWholeLog) const {
    if (!files_) return {{kNoDataLine}, {}};  // the files were never found: nothing to show
    const ViewSources sources{files_->defaultAddressListPath(),
                              files_->addressListPath(),
                              kSlaveConfigurationFile,
                              addresses_.items(),
                              cycle_.activeSlavesText(),
                              store_,
                              cycle_.controllers(),
                              server_.active(),
                              server_.clients()};
    return pelvan::renderView(index, sources, keepWholeLog);
}

AutoStartAction Gateway::autoStartTick() {
    return autoStart_.tick(flags_.anyClientConnected(), flags_.connects.load(std::memory_order_relaxed));
}

GatewayStatus Gateway::status() const {
    GatewayStatus status;
    status.serverActive = server_.active();
    status.serverPort = server_.port();
    status.clients = flags_.clientCount.load(std::memory_order_relaxed);
    const bool autoStarting = autoStart_.step != AutoStartStep::Operator && !cycle_.running();
    // Before the first tick the server's start is foretold as wall-clock time, 4500 ms after
    // construction.
    if (autoStarting && autoStart_.step == AutoStartStep::NotBegun && !status.serverActive) {
        status.serverStartsAt = createdAt_ + std::chrono::milliseconds(kAutoStartFirstIntervalMs);
    }
    if (!status.serverActive && autoStart_.nextBindAttempt) status.retriedPort = settings_.modbusPort;
    status.waitingForClient = autoStarting && (autoStart_.step == AutoStartStep::NotBegun ||
                                               autoStart_.step == AutoStartStep::Waiting);
    status.waitingInServiceMode = autoStarting && autoStart_.step == AutoStartStep::ServiceMode;
    status.clientSeen = autoStarting && autoStart_.step == AutoStartStep::ClientSeen;
    status.checks = autoStart_.checks;
    status.checksInAll = kAutoStartMaxChecks + 1;
    status.polling = cycle_.running();
    status.lastPass = cycle_.lastPass();
    if (status.polling) {
        status.keptSettings = cycle_.keptSettingNotices();
        // One instant for all turns, so their remaining times are comparable.
        const auto now = std::chrono::steady_clock::now();
        for (const TurnInProgress& turn : cycle_.turnsInProgress()) {
            status.turnAddresses.push_back(turn.address);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(turn.latestEnd - now);
            // Keeps the longest remaining time: turns with 1200 and 3400 ms left give 3400. An
            // overdue turn yields a negative number, which cannot lower the maximum.
            status.turnBoundMs = std::max(status.turnBoundMs, static_cast<int>(left.count()));
        }
    }
    return status;
}

}  // namespace pelvan
