// The gateway without its window: the store, the event log, the Modbus server, the manual controller
// client, the address list, the settings, the acquisition cycle and the auto-start, with one
// operation for each thing the window's handlers do. The window reads its controls, calls one
// operation, writes its controls; tests and benchmarks drive the same operations headless.
#pragma once

#include "acquisition/acquisition_cycle.h"
#include "files/address_list.h"
#include "gateway/auto_start.h"
#include "views/diagnostic_views.h"
#include "base/event_log.h"
#include "files/file_names.h"
#include "store/measurement.h"
#include "modbus/modbus_server.h"
#include "views/operator_status.h"
#include "files/parameters_file.h"
#include "net/tcp_client.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace pelvan {

class CycleUi;

class Gateway {
public:
    // `executablePath` gives the base name of the parameters and address list files; `ui` is
    // the window as the cycle and the client's events see it. Nothing is loaded yet.
    Gateway(std::string executablePath, CycleUi& ui);
    // Deactivates the Modbus server: no server thread outlives the store it reads.
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // FormCreate's loads: forms the file names from the current directory (the Modbus server
    // reads the clients file among them at each activation), removes the
    // temporary files that an interrupted write left beside the parameters and address list
    // files, then loads the address list and the parameters independently, so a failure of
    // one still lets the other take effect (a list file that cannot be made leaves the default
    // list polled from memory). Returns the error messages in order, each a Polish sentence that
    // names what failed (the working directory, the list file or the parameters file by its full
    // path) before any component's text; empty when everything loaded. A parameters file that
    // fails part way leaves the lines before the bad one loaded.
    std::vector<std::string> loadAtStart();

    // The setting fields' texts as the operator edits them, in the parameters file's order;
    // the defaults until loaded. The cycle reads the delays and the port before each turn.
    Parameters& settings() { return settings_; }
    const Parameters& settings() const { return settings_; }

    // Writes the settings to the parameters file and returns true. Returns false and leaves
    // the file as it was when it exists but was not loaded at start (parametersLeftAloneText()
    // says why), unless `overwriteNotLoaded` (the operator agreed). Throws FileError when the
    // write fails; the old file stays whole.
    bool saveParameters(bool overwriteNotLoaded = false);
    // True when the parameters file exists but could not be loaded at start.
    bool parametersNotLoaded() const { return files_ && parametersLoad_ == ParametersLoad::NotLoaded; }
    // In Polish: the parameters file (full path) was not loaded at start, and why.
    std::string parametersNotLoadedText() const;
    // parametersNotLoadedText(), and that the file is left as it was.
    std::string parametersLeftAloneText() const;
    // The file names formed at start; none when the start directory could not be read.
    const std::optional<FileNames>& files() const { return files_; }

    // "Active": reads the clients file and listens on the settings' Modbus port; throws as
    // ModbusServer::activate. Once the server listens, a port that the auto-start retries is
    // retried no more.
    void activateServer();
    // After the auto-start's activation failed with `error`: true when what failed was the
    // bind (the port in use, no permission), which is then tried again kPortRetryMs from now
    // (serverRetryDue); false for a port text or a clients file at fault, which waiting mends not
    // (the retries end).
    bool retryBindLater(const std::exception& error);
    // True when the port that the auto-start could not bind is due to be tried again.
    bool serverRetryDue() const { return autoStart_.bindRetryDue(AutoStart::Clock::now()); }
    bool retryingBind() const { return autoStart_.nextBindAttempt.has_value(); }
    // "Stop active"; it also ends the auto-start's retries of a port that could not be bound.
    void deactivateServer();

    // "START": runs the acquisition cycle until STOP (see AcquisitionCycle::run).
    void runCycle();
    // Makes the waits in progress fail at once, the manual client's and those of the cycle's
    // turns in flight (a termination signal).
    void abortWait();

    // "Połącz." to the settings' address and controller port; "Rozłącz.". The manual client is
    // client(): the cycle's turns have connections of their own.
    void connectByHand();
    void disconnectByHand();

    // "+" and "-": see AddressList::add and AddressList::remove (FileError).
    void addAddress(const std::string& text);
    void removeAddress(int selectedIndex);

    // "Zapisz do pliku": see EventLog::saveAndClear (FileError).
    void saveLog(const std::string& path);

    // The diagnostic view `index` (ComboBox4's item), as Memo2 shows it; `keepWholeLog` is
    // CheckBox4. Without the file names, the no-data line.
    RenderedView renderView(int index, bool keepWholeLog) const;

    // One tick of the auto-start sequence, with the Modbus clients connected now or since the
    // previous tick.
    AutoStartAction autoStartTick();
    // The operator has taken over: the auto-start starts nothing more (its timer ticks no more).
    void stopAutoStart() { autoStart_.operatorTookOver(); }
    // The operator clicked or changed something while no cycle runs: see AutoStart::operatorActed.
    bool operatorActed() { return !cycle_.running() && autoStart_.operatorActed(); }
    const AutoStart& autoStart() const { return autoStart_; }

    // What the gateway is doing now, for the status line; whether STOP is checked or the window
    // closing is the window's to add.
    GatewayStatus status() const;

    MeasurementStore& store() { return store_; }
    EventLog& log() { return log_; }
    ModbusFlags& flags() { return flags_; }
    ModbusServer& server() { return server_; }
    TcpClient& client() { return client_; }
    const AddressList& addresses() const { return addresses_; }
    const AcquisitionCycle& cycle() const { return cycle_; }

private:
    // How the parameters file fared at start: only a file that was loaded, or none at all, is
    // written when the program ends.
    enum class ParametersLoad { NotLoaded, Loaded, Missing };

    std::string executablePath_;
    MeasurementStore store_;
    EventLog log_;
    ModbusFlags flags_;
    ModbusServer server_;
    TcpClient client_;
    std::optional<FileNames> files_;
    AddressList addresses_;
    Parameters settings_;
    ParametersLoad parametersLoad_ = ParametersLoad::NotLoaded;
    std::string parametersLoadError_;  // why the parameters file was not loaded
    AcquisitionCycle cycle_;
    CycleUi& ui_;
    AutoStart autoStart_;
    std::chrono::system_clock::time_point createdAt_ = std::chrono::system_clock::now();
};

}  // namespace pelvan
