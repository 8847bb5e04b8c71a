// The acquisition cycle, the gateway's main loop (the "START" button): it walks the address
// list turn by turn, pass after pass, polling each controller over a fresh connection, storing,
// decoding and publishing its records, until the STOP box is found checked before a turn.
// It runs on the user-interface thread and lets the window handle its events between steps
// and while the client waits.
//
// A controller's failure stays its own: every turn starts with no failure flag, a turn that
// gets no usable reply header reads no record, and the slaves that address reported last are
// set to the no-value sentinel at once; a record line that fails ends the turn. The connect
// time-out belongs to the address, not to its place in the list: the active-connection delay
// after a turn that answered, the first-connection delay otherwise, and at least once every
// kLongRetryPeriod the active one for an address that does not answer.
//
// Turns keep the list's order, one at a time, but not back to back: before each turn the cycle
// waits, handling the window's events, until the address is due (kTurnPeriod) and the
// connection budget allows a connect (kMaxConnectsPerSecond).
#pragma once

#include "acquisition/controller_protocol.h"
#include "acquisition/controller_status.h"
#include "store/measurement.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pelvan {

class AddressList;
class CycleUi;
class EventLog;
class TcpClient;
struct Parameters;

// An address that does not answer is tried with the first-connection delay, but at least this
// often with the active-connection delay: a controller whose link takes longer to connect than
// the first-connection delay is found again.
constexpr std::chrono::seconds kLongRetryPeriod{30};
// Repeated requests while waiting for the reply header, before the turn gives up.
constexpr int kMaxHeaderRequests = 100;
// When a whole list's worth of turns opened no connection, the cycle rests for the
// first-connection delay, at least kMinRestMs and at least kRestPerEntryMs per entry of the
// list (a long list of addresses that refuse at once must not keep a core busy), handling the
// window's events in slices.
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
inline constexpr const char* kActiveSlavesPrefix = "AKTYWNE SLAVE'y: ";

// The points where a turn can fail; each sets its bit of commErrorFlags and logs its line.
enum class TurnFailure { Send, FirstRead, Repeat, RecordLine1, RecordLine2, BadHeader };

class AcquisitionCycle {
public:
    // `settings` holds the setting fields' texts as the operator edits them: the delays and
    // the controller port are read before each turn. `addresses` is the list in use.
    AcquisitionCycle(MeasurementStore& store, EventLog& log, TcpClient& client, AddressList& addresses,
                     const Parameters& settings, CycleUi& ui);

    // Button5Click: runs the cycle until the STOP box is found checked before a turn. An error
    // the cycle does not handle (a delay or port field that is not valid, the address list
    // file missing at START, the slave configuration file not converting) ends it at once: it
    // goes to the standard error message and STOP's text turns black, as after STOP. A call
    // while the cycle runs (START pressed again) returns at once.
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
    // The address of the turn in progress (of the last turn while the cycle rests).
    const std::string& turnAddress() const { return turnAddress_; }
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
    // TcpClientError. Tests put a slow link in front of it.
    std::function<void(TcpClient&)> connect;

private:
    using SlaveSet = std::bitset<kSlaveCount>;

    void turn();
    // Waits until the turn at the current position may start (its address's period and the
    // connection budget); false when STOP was checked meanwhile.
    bool waitForTurn();
    // When that turn may start.
    std::chrono::steady_clock::time_point turnDue();
    // Lets the window handle its events in slices of at most kRestSliceMs until `until()` has
    // passed, asked again after every slice; false when STOP was checked meanwhile.
    template <class Deadline>
    bool waitWithEvents(Deadline until);
    // The connect time-out in ms of a turn at `host` now, and notes a long retry made.
    int connectTimeoutFor(ControllerStatus& status);
    void pollController(int position, const std::string& host);
    // True once a line beginning with 'R' is in replyLine; false when the turn must end.
    bool readReplyHeader();
    bool waitForReplyHeader();
    void readRecords(const ReplyHeader& header);
    // Reads the line or lines of slave `slave`'s record; false when one failed.
    bool readRecord(int64_t slave, bool twoLines, std::string& line1, std::string& line2);
    // Decodes the record of slave `slave` (in the tables), publishes its registers, logs it.
    void storeRecord(int slave);
    // Reads one reply line into `line`, then lets the window handle its events; false when the
    // read failed, which is recorded as `failure`.
    bool readLine(std::string& line, int emptyLineLimit, TurnFailure failure);
    // Runs a step of the turn that talks to the controller; a client error is recorded as
    // `failure` and gives false.
    template <class Step>
    bool attempt(TurnFailure failure, Step step);
    // Marks the turn failed at `failure`: sets its bit of commErrorFlags, logs its line and keeps
    // that line as the turn's last failure for the controller status.
    void failTurn(TurnFailure failure);
    // Sets the slaves to the no-value sentinel at once: registers and maximum.
    void clearSlaves(const SlaveSet& slaves);
    // The slaves of the last reply header that `host` sent and that parsed.
    void clearSlavesOf(const std::string& host);
    // Notes how the turn at `host` went, before its pass may end.
    // and which connect time-out its next turn uses.
    void noteTurn(const std::string& host, bool answered, std::chrono::system_clock::time_point requestTime);
    void notePassEnd();
    void dropUnreachable(int position, const std::string& host);
    void endPassNormally();
    void endPassByRemoval();
    void rereadAddressList();
    // At START: a list that cannot be read ends the run, its error led by what did not happen.
    void rereadAddressListAtStart();
    void rereadAddressListDuringRun();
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
    // Appends a line to the event log when CheckBox3 is checked.
    void log(const std::string& line);

    MeasurementStore& store_;
    EventLog& log_;
    TcpClient& client_;
    AddressList& addresses_;
    const Parameters& settings_;
    CycleUi& ui_;

    bool running_ = false;
    bool endedOnError_ = false;
    std::string activeSlavesText_;
    std::string runningSlavesText_;
    int position_ = 0;
    std::string turnAddress_;
    // Per address text, how its last turn went and the slaves of its last reply header that
    // parsed (those in the tables).
    std::map<std::string, ControllerStatus> controllers_;
    std::chrono::steady_clock::time_point turnStart_;  // of the turn in progress or the last one
    std::string turnFailure_;                          // log line of the turn's last failure
    uint16_t turnFailureCode_ = kNoFailure;
    std::chrono::steady_clock::time_point passStart_;
    int passAnswered_ = 0;
    int passFailed_ = 0;
    PassSummary lastPass_;
    // Turns in a row that opened no connection, and how many make the cycle rest.
    int turnsWithoutConnection_ = 0;
    int restAfterTurns_ = 1;

    SettingsInForce inForce_;
    // Per slave, the address whose turn last delivered its record; "" for none.
    std::array<std::string, kSlaveCount> reportedBy_;
    uint16_t passesSinceStart_ = 0;
};

}  // namespace pelvan
