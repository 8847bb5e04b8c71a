#include "acquisition/acquisition_cycle.h"

#include "files/address_list.h"
#include "acquisition/controller_connection.h"
#include "acquisition/cycle_ui.h"
#include "base/errors.h"
#include "base/event_log.h"
#include "base/local_time.h"
#include "base/number_text.h"
#include "files/parameters_file.h"
#include "files/setting_checks.h"
#include "net/tcp_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

namespace pelvan {

namespace {

// The failure points of a turn, in TurnFailure's order: the bit each sets in commErrorFlags,
// the line it logs and its code in the diagnostic registers.
struct FailurePoint {
    uint8_t flag;
    const char* logLine;
    uint16_t code;
};
constexpr std::array<FailurePoint, 6> kFailurePoints{{
    {kErrSend, "Problem z komunikacja 1", 1},
    {kErrFirstRead, "Problem z komunikacja 2", 2},
    {kErrRepeat, "Problem z komunikacja 3", 3},
    {kErrRecordLine1, "Problem z komunikacja 4", 4},
    {kErrRecordLine2, "Problem z komunikacja 5", 5},
    {kErrBadHeader, "Problem z komunikacja 6", kUnparsableHeader},
}};

constexpr const char* kConnectFailed = "Error conneced";
constexpr const char* kDropped = "  <-- usuń z listy.";
constexpr const char* kRecordPrefix = "Rek. ";

// Clears the running mark however run() is left.
class RunningMark {
public:
    explicit RunningMark(bool& running) : running_(running) { running_ = true; }
    ~RunningMark() { running_ = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    bool& running_;
};

int msSince(std::chrono::steady_clock::time_point start) {
    using namespace std::chrono;
    return static_cast<int>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// A delay field's milliseconds; unless the text is a positive integer (0 would mean "never
// wait", and every reply would fail without a word), throws ConversionError with the field's
// reason in Polish, led by its label.
int parseDelay(const std::string& text, SettingField field) {
    try {
        return parseIntegerField(text, 1, std::numeric_limits<int>::max(), settingLabel(field), "");
    } catch (const ConversionError&) {
        throw ConversionError(settingProblem(field, text));
    }
}

// What `parse` makes of a setting field's text, which becomes the value in force; the value in
// force when the text does not parse.
template <class Value, class Parse>
Value valueOrKept(Value& inForce, Parse parse) {
    try {
        inForce = parse();
    } catch (const ConversionError&) {
    }
    return inForce;
}

bool inTables(int64_t slave) { return slave >= 0 && slave < kSlaveCount; }

// The slave numbers from `first` up to `end` (excluded) that lie in the tables.
std::bitset<kSlaveCount> slavesBetween(int64_t first, int64_t end) {
    std::bitset<kSlaveCount> slaves;
    for (int64_t s = std::max<int64_t>(first, 0); s < std::min<int64_t>(end, kSlaveCount); ++s)
        slaves.set(static_cast<size_t>(s));
    return slaves;
}

}  // namespace

AcquisitionCycle::AcquisitionCycle(MeasurementStore& store, EventLog& log, TcpClient& client,
                                   AddressList& addresses, const Parameters& settings, CycleUi& ui)
    : connect([](TcpClient& c) { c.Connect(); }),
      store_(store),
      log_(log),
      client_(client),
      addresses_(addresses),
      settings_(settings),
      ui_(ui) {}

void AcquisitionCycle::log(const std::string& line) {
    if (ui_.logControllerTraffic()) log_.append(line);
}

void AcquisitionCycle::takeSettingsAtStart() {
    inForce_ = {parseDelay(settings_.firstConnectDelay, SettingField::FirstConnectDelay),
                parseDelay(settings_.activeConnectDelay, SettingField::ActiveConnectDelay),
                parseDelay(settings_.readDelay, SettingField::ReadDelay),
                parsePort(settings_.controllerPort)};
}

int AcquisitionCycle::firstConnectionDelay() {
    return valueOrKept(inForce_.firstConnectDelay, [&] {
        return parseDelay(settings_.firstConnectDelay, SettingField::FirstConnectDelay);
    });
}

int AcquisitionCycle::activeConnectionDelay() {
    return valueOrKept(inForce_.activeConnectDelay, [&] {
        return parseDelay(settings_.activeConnectDelay, SettingField::ActiveConnectDelay);
    });
}

int AcquisitionCycle::readDelay() {
    return valueOrKept(inForce_.readDelay,
                       [&] { return parseDelay(settings_.readDelay, SettingField::ReadDelay); });
}

uint16_t AcquisitionCycle::controllerPort() {
    return valueOrKept(inForce_.controllerPort, [&] { return parsePort(settings_.controllerPort); });
}

std::vector<std::string> AcquisitionCycle::keptSettingNotices() const {
    std::vector<std::string> notices;
    if (!running_) return notices;
    const auto check = [&](SettingField field, const std::string& text, long long inForce, auto parse) {
        try {
            parse(text);
        } catch (const ConversionError&) {
            notices.push_back(keptSettingNotice(field, text, inForce));
        }
    };
    const auto delay = [](SettingField field) {
        return [field](const std::string& t) { parseDelay(t, field); };
    };
    check(SettingField::FirstConnectDelay, settings_.firstConnectDelay, inForce_.firstConnectDelay,
          delay(SettingField::FirstConnectDelay));
    check(SettingField::ActiveConnectDelay, settings_.activeConnectDelay, inForce_.activeConnectDelay,
          delay(SettingField::ActiveConnectDelay));
    check(SettingField::ReadDelay, settings_.readDelay, inForce_.readDelay, delay(SettingField::ReadDelay));
    check(SettingField::ControllerPort, settings_.controllerPort, inForce_.controllerPort,
          [](const std::string& t) { parsePort(t); });
    return notices;
}

void AcquisitionCycle::failTurn(TurnFailure failure) {
    const FailurePoint& point = kFailurePoints[static_cast<size_t>(failure)];
    log(point.logLine);
    store_.measurement.commErrorFlags |= point.flag;
    turnFailure_ = point.logLine;
    turnFailureCode_ = point.code;
}

template <class Step>
bool AcquisitionCycle::attempt(TurnFailure failure, Step step) {
    try {
        step();
        return true;
    } catch (const TcpClientError&) {
        failTurn(failure);
        return false;
    }
}

void AcquisitionCycle::run() {
    if (running_) return;
    RunningMark mark(running_);
    endedOnError_ = false;
    try {
        store_.measurement.commErrorFlags = 0;
        takeSettingsAtStart();
        store_.measurement.loadSlaveConfiguration();
        ui_.setStopColour(UiColour::Green);
        ui_.uncheckStop();
        for (auto& [address, status] : controllers_) {
            status.nextDelay = ConnectDelay::First;
            status.longRetryDue.reset();
            status.longRetryAt.reset();
        }
        runningSlavesText_ = kActiveSlavesPrefix;
        if (ui_.autoAddressList()) rereadAddressListAtStart();
        position_ = 0;
        passStart_ = std::chrono::steady_clock::now();
        passAnswered_ = passFailed_ = 0;
        turnsWithoutConnection_ = 0;
        passesSinceStart_ = 0;
        notePolling(PollingState::Running);
        while (waitForTurn() && !ui_.stopChecked()) turn();
        notePolling(PollingState::Stopped);
        ui_.processEvents();
        ui_.setStopColour(UiColour::Black);
    } catch (const std::exception& e) {
        // Polling has ended: STOP's text says so, as after a normal stop.
        endedOnError_ = true;
        notePolling(PollingState::EndedOnError);
        ui_.setStopColour(UiColour::Black);
        ui_.reportError(e.what());
    }
}

void AcquisitionCycle::turn() {
    const int p = position_;
    // The flags in force during a turn, and the time-out rule at its end, are the turn's own.
    store_.measurement.commErrorFlags = 0;
    turnStart_ = std::chrono::steady_clock::now();
    turnFailure_.clear();
    turnFailureCode_ = kNoFailure;
    client_.ReadTimeout = readDelay();
    const std::string host = p < addresses_.size() ? addresses_.at(p) : std::string();
    controllers_[host].lastTurnStart = turnStart_;
    client_.ConnectTimeout = connectTimeoutFor(controllers_[host]);
    client_.Host = host;
    turnAddress_ = host;
    client_.Port = controllerPort();
    if (turnsWithoutConnection_ == 0) restAfterTurns_ = std::max(1, addresses_.size());

    if (!client_.Connected()) {
        try {
            connect(client_);
        } catch (const TcpClientError&) {
            log(kConnectFailed);
            turnFailure_ = kConnectFailed;
            turnFailureCode_ = kConnectionNotOpened;
        }
    }
    const bool connected = client_.Connected();
    if (connected) {
        turnsWithoutConnection_ = 0;
        pollController(p, host);
    } else {
        ++turnsWithoutConnection_;
        clearSlavesOf(host);
        noteTurn(host, false, {});
        publishReporters(host);
        dropUnreachable(p, host);
    }
    // Closes the connection if one is open (Disconnect does nothing otherwise); asking
    // Connected() first would cost a system call per turn and change nothing.
    client_.Disconnect();
    if (turnsWithoutConnection_ >= restAfterTurns_) restWithoutConnections();
}

template <class Deadline>
bool AcquisitionCycle::waitWithEvents(Deadline until) {
    using namespace std::chrono;
    for (;;) {
        const auto left = ceil<milliseconds>(until() - steady_clock::now()).count();
        if (left <= 0) return true;
        ui_.waitForEvents(static_cast<int>(std::min<int64_t>(left, kRestSliceMs)));
        if (ui_.stopChecked()) return false;
    }
}

bool AcquisitionCycle::waitForTurn() {
    return waitWithEvents([this] { return turnDue(); });
}

// Asked again after every slice of the wait: "+" and "-" may change the address at the position.
std::chrono::steady_clock::time_point AcquisitionCycle::turnDue() {
    const int p = position_;
    const std::string host = p < addresses_.size() ? addresses_.at(p) : std::string();
    auto due = turnStart_ + turnSpacing;
    const auto found = controllers_.find(host);
    if (found != controllers_.end() && found->second.lastTurnStart)
        due = std::max(due, *found->second.lastTurnStart + turnPeriod);
    return due;
}

int AcquisitionCycle::connectTimeoutFor(ControllerStatus& status) {
    const auto now = clock();
    if (!status.longRetryDue) status.longRetryDue = now + kLongRetryPeriod;
    if (status.nextDelay == ConnectDelay::First && now < *status.longRetryDue) return firstConnectionDelay();
    // Every turn with the active-connection delay puts the next long retry a period ahead.
    status.longRetryDue = now + kLongRetryPeriod;
    return activeConnectionDelay();
}

void AcquisitionCycle::pollController(int position, const std::string& host) {
    MEASUREMENT& m = store_.measurement;
    attempt(TurnFailure::Send, [this] { sendRequest(client_, kRequestText); });
    const auto requestTime = std::chrono::system_clock::now();

    // Without this controller's own header the turn reads nothing: a header stored earlier
    // belongs to another controller or another moment.
    std::optional<ReplyHeader> header;
    if (readReplyHeader()) {
        if (!ui_.keepWholeLog()) log_.clear();
        if (ui_.logControllerTraffic()) log_.append(formatTimeOfDay(requestTime));
        ui_.processEvents();
        ui_.processEvents();
        header = parseReplyHeader(m.replyLine);
        log(m.replyLine);
        if (!header) failTurn(TurnFailure::BadHeader);
    }
    if (header) {
        const int64_t end = int64_t{header->firstSlave} + header->recordCount;
        clearSlavesNoLongerNamed(host, slavesBetween(header->firstSlave, end));
        controllers_[host].headerSlaves = slavesBetween(header->firstSlave, end);
        readRecords(*header);
    } else {
        clearSlavesOf(host);
    }

    ui_.processEvents();
    noteTurn(host, header && m.commErrorFlags == 0, requestTime);
    publishReporters(host);
    position_ = position + 1;
    if (position_ >= addresses_.size()) endPassNormally();
}

bool AcquisitionCycle::readReplyHeader() {
    return readLine(store_.measurement.replyLine, kHeaderEmptyLineLimit, TurnFailure::FirstRead) &&
           waitForReplyHeader();
}

bool AcquisitionCycle::waitForReplyHeader() {
    MEASUREMENT& m = store_.measurement;
    for (int repeats = 0; !isReplyHeader(m.replyLine); ++repeats) {
        // The wait gives up after kMaxHeaderRequests repeats as if the last one had failed.
        bool answered = false;
        if (repeats < kMaxHeaderRequests) {
            answered = attempt(TurnFailure::Repeat, [this, &m] {
                sendRequest(client_, kRequestText);
                m.replyLine = client_.ReadLnWait(kHeaderEmptyLineLimit);
            });
        } else {
            failTurn(TurnFailure::Repeat);
        }
        if (!answered) {
            ui_.processEvents();
            return false;
        }
        ui_.processEvents();
    }
    return true;
}

bool AcquisitionCycle::readLine(std::string& line, int emptyLineLimit, TurnFailure failure) {
    const bool read = attempt(failure, [&] { line = client_.ReadLnWait(emptyLineLimit); });
    ui_.processEvents();
    return read;
}

void AcquisitionCycle::readRecords(const ReplyHeader& header) {
    MEASUREMENT& m = store_.measurement;
    const bool twoLines = header.lineCountDigit > 1;
    const int64_t end = int64_t{header.firstSlave} + header.recordCount;
    for (int64_t s = header.firstSlave; s < end; ++s) {
        // Records of slave numbers outside the tables are read, to stay in step with the
        // controller, and logged; nothing else is done with them.
        std::string outside1;
        std::string outside2;
        std::string& line1 = inTables(s) ? m.slaveRecords[s].recordText : outside1;
        std::string& line2 = inTables(s) ? m.slaveRecords[s].recordText2 : outside2;
        if (inTables(s)) m.slavePresent[s] = 1;

        // A record that does not arrive whole ends the turn: it and the records still to come
        // read "no value", never an earlier text decoded again as fresh.
        if (!readRecord(s, twoLines, line1, line2)) {
            clearSlaves(slavesBetween(s, end));
            return;
        }
        if (inTables(s)) storeRecord(static_cast<int>(s));
    }
}

bool AcquisitionCycle::readRecord(int64_t slave, bool twoLines, std::string& line1, std::string& line2) {
    if (!readLine(line1, kRecordLineEmptyLineLimit, TurnFailure::RecordLine1) ||
        (twoLines && !readLine(line2, kSecondRecordLineEmptyLineLimit, TurnFailure::RecordLine2)))
        return false;
    if (ui_.logControllerTraffic()) log_.append(kRecordPrefix + std::to_string(slave) + " " + line1);
    if (twoLines) log(line2);
    ui_.processEvents();
    return true;
}

void AcquisitionCycle::storeRecord(int slave) {
    runningSlavesText_ += std::to_string(slave) + ", ";
    store_.measurement.decodeRecord(slave);
    store_.updateRegisters(slave);
    noteReported(slave);
    ui_.processEvents();
    if (ui_.logControllerTraffic()) log_.append(store_.measurement.formatValueLine(slave));
    ui_.processEvents();
}

void AcquisitionCycle::clearSlaves(const SlaveSet& slaves) {
    for (int s = 0; s < kSlaveCount; ++s) {
        if (slaves.test(static_cast<size_t>(s))) store_.clearSlave(s);
    }
}

void AcquisitionCycle::clearSlavesOf(const std::string& host) {
    const auto found = controllers_.find(host);
    if (found != controllers_.end()) clearSlaves(found->second.headerSlaves);
}

void AcquisitionCycle::noteTurn(const std::string& host, bool answered,
                                std::chrono::system_clock::time_point requestTime) {
    ControllerStatus& status = controllers_[host];
    status.lastTurn = answered ? TurnOutcome::Answered : TurnOutcome::Failed;
    // A turn that did not answer (no connection, or any failure after it) leaves the address at
    // the first-connection delay until its long retry is due.
    const auto now = clock();
    const bool retryDue = status.longRetryDue && now >= *status.longRetryDue;
    status.nextDelay = answered || retryDue ? ConnectDelay::Active : ConnectDelay::First;
    status.longRetryAt.reset();
    if (!answered && status.longRetryDue) {
        status.longRetryAt =
            std::chrono::system_clock::now() +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(*status.longRetryDue - now);
    }
    status.lastTurnMs = msSince(turnStart_);
    if (answered) status.lastGoodReply = requestTime;
    if (!turnFailure_.empty()) status.lastFailure = turnFailure_;
    if (turnFailureCode_ != kNoFailure) status.lastFailureCode = turnFailureCode_;
    ++(answered ? status.answeredTurns : status.failedTurns);
    ++(answered ? passAnswered_ : passFailed_);
}

void AcquisitionCycle::notePassEnd() {
    lastPass_.passes += 1;
    lastPass_.lastPassMs = msSince(passStart_);
    lastPass_.answered = passAnswered_;
    lastPass_.failed = passFailed_;
    passAnswered_ = passFailed_ = 0;
    passStart_ = std::chrono::steady_clock::now();
    ++passesSinceStart_;
    notePolling(PollingState::Running);
}

void AcquisitionCycle::dropUnreachable(int position, const std::string& host) {
    if (ui_.autoAddressList()) {
        log(host + kDropped);
        addresses_.removeAt(position);
        if (position >= addresses_.size()) endPassByRemoval();
    }
    ui_.processEvents();
}

void AcquisitionCycle::endPassNormally() {
    notePassEnd();
    position_ = 0;
    activeSlavesText_ = runningSlavesText_;
    runningSlavesText_ = kActiveSlavesPrefix;
    if (ui_.autoAddressList()) {
        store_.publishAllSlaves();
        rereadAddressListDuringRun();
    }
    store_.measurement.commErrorFlags = 0;
}

void AcquisitionCycle::endPassByRemoval() {
    notePassEnd();
    position_ = 0;
    // The pass has ended: its slaves become the active ones. Carrying the running text over
    // would grow it without bound while the last controller of the list stays unreachable.
    activeSlavesText_ = runningSlavesText_;
    runningSlavesText_ = kActiveSlavesPrefix;
    rereadAddressListDuringRun();
    store_.measurement.commErrorFlags = 0;
    store_.resetAbsentSlaves();
}

void AcquisitionCycle::rereadAddressList() { addresses_.reRead(); }

void AcquisitionCycle::rereadAddressListAtStart() {
    try {
        rereadAddressList();
    } catch (const FileError& e) {
        throw FileError(
            std::string("Nie można wczytać listy adresów sterowników, więc odpytywanie nie ruszyło: ") +
                e.what() + " Popraw plik listy i naciśnij START ponownie.",
            e.reason);
    }
}

// A list file that cannot be read in the middle of a run (removed, no descriptor left) must not
// end the polling: the list in memory stays, the failure is reported, the next pass tries again.
void AcquisitionCycle::rereadAddressListDuringRun() {
    try {
        rereadAddressList();
    } catch (const FileError& e) {
        log_.append(e.what());
        ui_.reportErrorOnStderr(e.what());
    }
}

// Nothing answered for a whole list's worth of turns (an empty list, refused addresses, a wrong
// port): rest instead of turning without pause, and keep the window alive meanwhile.
void AcquisitionCycle::restWithoutConnections() {
    using namespace std::chrono;
    turnsWithoutConnection_ = 0;
    const int restMs = std::max({kMinRestMs, firstConnectionDelay(), restAfterTurns_ * kRestPerEntryMs});
    const auto end = steady_clock::now() + milliseconds(restMs);
    notePolling(PollingState::Resting);
    waitWithEvents([end] { return end; });
    notePolling(PollingState::Running);
}

void AcquisitionCycle::noteReported(int slave) { reportedBy_[static_cast<size_t>(slave)] = turnAddress_; }

// A slave that its controller's header no longer names has no value from now on, unless
// another controller reported it since.
void AcquisitionCycle::clearSlavesNoLongerNamed(const std::string& host, const SlaveSet& named) {
    const SlaveSet dropped = controllers_[host].headerSlaves & ~named;
    for (int s = 0; s < kSlaveCount; ++s) {
        if (dropped.test(static_cast<size_t>(s)) && reportedBy_[static_cast<size_t>(s)] == host)
            store_.clearSlave(s, SlaveCause::NotReported);
    }
}

// The position is the address's in the list as its file gives it, which the cycle's drops of
// a pass do not move; it is looked for only when the address has reported a slave.
void AcquisitionCycle::publishReporters(const std::string& host) {
    std::optional<Reporter> reporter;
    for (int s = 0; s < kSlaveCount; ++s) {
        if (reportedBy_[static_cast<size_t>(s)] != host) continue;
        if (!reporter) {
            const ControllerStatus& status = controllers_[host];
            const std::vector<std::string>& listed = addresses_.fileItems();
            const auto found = std::find(listed.begin(), listed.end(), host);
            const auto position = found == listed.end() ? 0 : found - listed.begin() + 1;
            reporter = Reporter{static_cast<uint16_t>(std::min<std::ptrdiff_t>(position, 0xFFFF)),
                                status.lastFailureCode, static_cast<uint16_t>(status.answeredTurns),
                                static_cast<uint16_t>(status.failedTurns)};
        }
        store_.noteReporter(s, *reporter);
    }
}

void AcquisitionCycle::notePolling(PollingState state) {
    constexpr int kMsPerTenth = 100;
    const int tenths =
        std::min(lastPass_.lastPassMs / kMsPerTenth, int{std::numeric_limits<uint16_t>::max()});
    store_.notePolling({state, passesSinceStart_, static_cast<uint16_t>(tenths),
                        static_cast<uint16_t>(std::min(static_cast<int>(addresses_.fileItems().size()),
                                                       int{std::numeric_limits<uint16_t>::max()})),
                        static_cast<uint16_t>(lastPass_.answered)});
}

}  // namespace pelvan
