// The acquisition cycle, the gateway's main loop (the "START" button): it polls the controllers
// of the address list, pass after pass, each over a fresh connection of its own, storing,
// decoding and publishing their records, until the STOP box is found checked.
//
// Turns overlap: up to kMaxTurnsInFlight at once, each at a different address, each talking to
// its controller on a thread of its own (ControllerTurn). The cycle itself runs on the caller's
// (the window's) thread: it starts the turns that are due, lets the window handle its events
// while they talk, and applies each turn that has ended there, in one step: the flags, the
// records, the registers, the controller status, the log block. So a silent controller holds
// nobody else, and nothing shared is written from a turn's thread.
//
// Each address at its own pace: its next turn starts once its previous turn has ended and no
// sooner than kTurnPeriod after that turn started. The whole cycle opens at most
// kMaxConnectsPerSecond controller connections a second. Addresses whose last turn did not
// answer take at most half of the turns in flight. A pass ends when every address of the list has ended a
// turn since the pass began.
//
// A controller's failure stays its own: every turn starts with no failure flag, a turn that
// gets no usable reply header reads no record, and the slaves that address reported last are
// set to the no-value sentinel at once; a record line that fails ends the turn. The connect
// time-out belongs to the address, not to its place in the list: the active-connection delay
// for its first turn after START and after a turn that answered, the first-connection delay
// otherwise, and at least once every kLongRetryPeriod the active one for an address that does
// not answer.
#pragma once

#include "acquisition/controller_protocol.h"
#include "acquisition/controller_status.h"
#include "acquisition/controller_turn.h"
#include "store/measurement.h"

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelvan {

class AddressList;
class CycleUi;
class EventLog;
struct Parameters;

// An address that does not answer is tried with the first-connection delay, but at least this
// often with the active-connection delay: a controller whose link takes longer to connect than
// the first-connection delay is found again.
constexpr std::chrono::seconds kLongRetryPeriod{30};
// When a whole pass opened no connection, the cycle starts no turn for the first-connection delay, at least
// kMinRestMs and at least kRestPerEntryMs per entry of the list (a long list of addresses that refuse at once
// must not keep a core busy), handling the window's events in slices.
constexpr int kMinRestMs = 100;
constexpr int kRestPerEntryMs = 1;
constexpr int kRestSliceMs = 50;
// Each controller at its own pace: an address's next turn starts no sooner than this after its
// previous turn started, so a fast controller is not polled back to back.
constexpr std::chrono::milliseconds kTurnPeriod{500};
// The connection budget: the cycle starts at most this many turns a second, each opening at
// most one controller connection (an attempt that fails counts), so neither a small
// controller's TCP stack nor the PC's ephemeral ports, held in TIME-WAIT after each close, run
// out. Turns start at least kTurnSpacing apart.
constexpr int kMaxConnectsPerSecond = 100;
constexpr std::chrono::milliseconds kTurnSpacing{1000 / kMaxConnectsPerSecond};
// Turns at once, each at its own address over its own connection; those at addresses whose
// last turn did not answer (or that were never polled) take at most half of them, so the
// controllers that answer never wait behind the silent ones.
constexpr int kMaxTurnsInFlight = 32;
// While turns are in flight the cycle looks for ended ones at least this often.
constexpr int kTurnCheckMs = 5;
inline constexpr const char* kActiveSlavesPrefix = "AKTYWNE SLAVE'y: ";

// A turn in progress, as the window shows it (what STOP waits for).
struct TurnInProgress {
    std::string address;
    // The latest it should end: its connect time-out and the read delay after its start.
    std::chrono::steady_clock::time_point latestEnd;
};

class AcquisitionCycle {
public:
    // `settings` holds the setting fields' texts as the operator edits them: the delays and
    // the controller port are read before each turn. `addresses` is the list in use.
    AcquisitionCycle(MeasurementStore& store, EventLog& log, AddressList& addresses,
                     const Parameters& settings, CycleUi& ui);
    // Ends the turns in flight as abortTurns does.
    ~AcquisitionCycle();
    AcquisitionCycle(const AcquisitionCycle&) = delete;
    AcquisitionCycle& operator=(const AcquisitionCycle&) = delete;

    // Button5Click: runs the cycle until the STOP box is found checked; no turn starts once it
    // is, and the turns in flight end as they would. An error the cycle does not handle (a delay or port
    // field that is not valid, the address list file missing at START, the slave configuration file not
    // converting) ends it at once: it goes to the standard error message and STOP's text turns black, as
    // after STOP. A call while the cycle runs (START pressed again) returns at once.
    void run();

    bool running() const { return running_; }
    // True when the last run() was ended by an error rather than by STOP.
    bool endedOnError() const { return endedOnError_; }
    // "AKTYWNE SLAVE'y: " and the slaves read in the last pass that ended (normally or by
    // the removal of the list's last address); empty until then.
    const std::string& activeSlavesText() const { return activeSlavesText_; }
    // Per address text, how its last turn went and which connect time-out its next turn uses;
    // addresses never polled are absent.
    const std::map<std::string, ControllerStatus>& controllers() const { return controllers_; }
    // The last pass that ended, normally or by removal.
    const PassSummary& lastPass() const { return lastPass_; }
    // The turns in flight, oldest first.
    std::vector<TurnInProgress> turnsInProgress() const;
    // Makes every wait of the turns in flight fail at once (a termination): run() returns
    // within about TcpClient::kIdleIntervalMs plus the closes. Any thread may call it.
    void abortTurns() { abort_.store(true, std::memory_order_relaxed); }
    // While the cycle runs: for each setting field whose text it cannot take, that it goes on
    // with the field's last valid value (keptSettingNotice); empty when every field is valid.
    std::vector<std::string> keptSettingNotices() const;

    // The clock of the long retries (kLongRetryPeriod); tests move it on.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
    // Each address's period and the least time between two turns (the connection budget); a
    // test that runs thousands of passes shortens them.
    std::chrono::milliseconds turnPeriod = kTurnPeriod;
    std::chrono::milliseconds turnSpacing = kTurnSpacing;
    // Opens the client's connection for a turn, Host, Port and ConnectTimeout set; throws
    // TcpClientError. Runs on the turn's thread, several at once. Tests put a slow link in
    // front of it.
    std::function<void(TcpClient&)> connect;

private:
    using SlaveSet = std::bitset<kSlaveCount>;

    // One round of the scheduler: applies the turns that have ended, starts those due; false
    // once STOP was seen and no turn is left in flight.
    bool schedule();
    void applyEndedTurns();
    void startDueTurns();
    // The position of the list whose address is due first (when, in `due`) and may start then:
    // not in flight, and within the failing addresses' share; -1 for none.
    int earliestPosition(std::chrono::steady_clock::time_point& due) const;
    // The turns in flight at addresses whose last turn did not answer, or that were never polled.
    size_t failingInFlight() const;
    void startTurn(const std::string& host);
    // How long the window may handle its events before the scheduler looks again.
    int waitSliceMs() const;
    void showConnections();
    void endTurns();
    // The connect time-out in ms of a turn at `host` now, and notes a long retry made.
    int connectTimeoutFor(ControllerStatus& status);

    // Applying an ended turn: what it heard becomes MEASUREMENT's fields, registers, the
    // controller status and the turn's log block.
    void applyTurn(const ControllerTurn& turn);
    void applyConversation(const std::string& host, const TurnTalk& talk);
    void applyRecords(const ReplyHeader& header, const TurnTalk& talk);
    // Decodes the record of slave `slave` (in the tables), publishes its registers, logs it.
    void storeRecord(int slave);
    // Marks the turn failed at `failure`: sets its bit of commErrorFlags, logs its line and keeps
    // that line as the turn's last failure for the controller status.
    void failTurn(TurnFailure failure);
    // Sets the slaves to the no-value sentinel at once: registers and maximum.
    void clearSlaves(const SlaveSet& slaves);
    // The slaves of the last reply header that `host` sent and that parsed.
    void clearSlavesOf(const std::string& host);
    // Notes how the turn at `host` went and which connect time-out its next turn uses.
    void noteTurn(const std::string& host, bool answered, std::chrono::system_clock::time_point requestTime);
    // With CheckBox5, drops `host` from the list in memory; true when it did.
    bool dropUnreachable(const std::string& host);
    bool passComplete() const;
    void notePassEnd();
    void endPassNormally();
    void endPassByRemoval();
    void startPass();
    void rereadAddressList();
    // At START: a list that cannot be read ends the run, its error led by what did not happen.
    void rereadAddressListAtStart();
    void rereadAddressListDuringRun();
    // A whole pass opened no connection (an empty list, addresses that refuse at once, a wrong
    // port): no turn starts for a while.
    void restWithoutConnections();

    // The setting fields' values: what each field's text says, or, while the cycle runs and
    // the text does not parse, the field's last valid value (a typo never stops the polling).
    // At START every field must parse (ConversionError).
    struct SettingsInForce {
        int firstConnectDelay = 0;
        int activeConnectDelay = 0;
        int readDelay = 0;
        uint16_t controllerPort = 0;
    };
    void takeSettingsAtStart();
    int firstConnectionDelay();
    int activeConnectionDelay();
    int readDelay();
    uint16_t controllerPort();

    // The diagnostic registers' part of a turn: which controller reported each slave, and that
    // controller's counters and last failure published with the slave; the polling's state.
    void noteReported(int slave);
    void clearSlavesNoLongerNamed(const std::string& host, const SlaveSet& named);
    void publishReporters(const std::string& host);
    void notePolling(PollingState state);
    // Adds a line to the turn's log block when CheckBox3 is checked.
    void log(const std::string& line);

    MeasurementStore& store_;
    EventLog& log_;
    AddressList& addresses_;
    const Parameters& settings_;
    CycleUi& ui_;

    bool running_ = false;
    bool endedOnError_ = false;
    bool stopSeen_ = false;
    std::atomic<bool> abort_{false};
    std::atomic<int> openConnections_{0};
    bool label5Green_ = false;
    std::vector<std::unique_ptr<ControllerTurn>> inFlight_;
    std::optional<std::chrono::steady_clock::time_point> lastStart_;  // of the latest turn
    std::string activeSlavesText_;
    std::string runningSlavesText_;
    SlaveSet runningSlaves_;
    // Per address text, how its last turn went and the slaves of its last reply header that
    // parsed (those in the tables).
    std::map<std::string, ControllerStatus> controllers_;
    // The turn being applied.
    std::string turnAddress_;
    int turnMs_ = 0;
    std::string turnFailure_;  // log line of the turn's last failure
    uint16_t turnFailureCode_ = kNoFailure;
    std::vector<std::string> block_;  // its log lines
    bool clearLogFirst_ = false;
    // The pass: when it began, the addresses that ended a turn since and whether the last of
    // their turns answered, whether any turn opened a connection.
    std::chrono::steady_clock::time_point passStart_;
    std::map<std::string, bool> passEnded_;
    bool passConnected_ = false;
    PassSummary lastPass_;
    std::optional<std::chrono::steady_clock::time_point> restEnd_;

    SettingsInForce inForce_;
    // Per slave, the address whose turn last delivered its record; "" for none.
    std::array<std::string, kSlaveCount> reportedBy_;
    uint16_t passesSinceStart_ = 0;
};

}  // namespace pelvan
