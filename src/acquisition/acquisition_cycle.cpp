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

AcquisitionCycle::AcquisitionCycle(MeasurementStore& store, EventLog& log, AddressList& addresses,
                                   const Parameters& settings, CycleUi& ui)
    : connect([](TcpClient& c) { c.Connect(); }),
      store_(store),
      log_(log),
      addresses_(addresses),
      settings_(settings),
      ui_(ui) {}

AcquisitionCycle::~AcquisitionCycle() {
    abortTurns();
    inFlight_.clear();
}

void AcquisitionCycle::log(const std::string& line) {
    if (ui_.logControllerTraffic()) block_.push_back(line);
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

void AcquisitionCycle::run() {
    if (running_) return;
    RunningMark mark(running_);
    endedOnError_ = false;
    stopSeen_ = false;
    abort_.store(false, std::memory_order_relaxed);
    try {
        store_.measurement.commErrorFlags = 0;
        takeSettingsAtStart();
        store_.measurement.loadSlaveConfiguration();
        ui_.setStopColour(UiColour::Green);
        ui_.uncheckStop();
        // An address's first turn after START uses the active-connection delay: with turns
        // overlapping, a slow first connect holds nobody else.
        for (auto& [address, status] : controllers_) {
            status.nextDelay = ConnectDelay::Active;
            status.longRetryDue.reset();
            status.longRetryAt.reset();
        }
        runningSlavesText_ = kActiveSlavesPrefix;
        runningSlaves_.reset();
        if (ui_.autoAddressList()) rereadAddressListAtStart();
        startPass();
        restEnd_.reset();
        passesSinceStart_ = 0;
        notePolling(PollingState::Running);
        while (schedule()) {
        }
        notePolling(PollingState::Stopped);
        ui_.processEvents();
        ui_.setStopColour(UiColour::Black);
    } catch (const std::exception& e) {
        // Polling has ended: STOP's text says so, as after a normal stop.
        endTurns();
        endedOnError_ = true;
        notePolling(PollingState::EndedOnError);
        ui_.setStopColour(UiColour::Black);
        ui_.reportError(e.what());
    }
}

bool AcquisitionCycle::schedule() {
    applyEndedTurns();
    if (abort_.load(std::memory_order_relaxed)) stopSeen_ = true;
    if (!stopSeen_) startDueTurns();
    showConnections();
    if (stopSeen_ && inFlight_.empty()) return false;
    ui_.waitForEvents(waitSliceMs());
    showConnections();
    if (ui_.stopChecked()) stopSeen_ = true;
    return true;
}

void AcquisitionCycle::applyEndedTurns() {
    for (size_t i = 0; i < inFlight_.size();) {
        if (!inFlight_[i]->done()) {
            ++i;
            continue;
        }
        const std::unique_ptr<ControllerTurn> turn = std::move(inFlight_[i]);
        inFlight_.erase(inFlight_.begin() + static_cast<std::ptrdiff_t>(i));
        applyTurn(*turn);
    }
}

void AcquisitionCycle::startDueTurns() {
    using namespace std::chrono;
    for (;;) {
        const auto now = steady_clock::now();
        if (restEnd_) {
            if (now < *restEnd_) return;
            restEnd_.reset();
            notePolling(PollingState::Running);
        }
        if (inFlight_.size() >= size_t{kMaxTurnsInFlight}) return;
        if (lastStart_ && now < *lastStart_ + turnSpacing) return;
        steady_clock::time_point due;
        const int p = earliestPosition(due);
        if (p < 0 || due > now) return;
        if (ui_.stopChecked()) {
            stopSeen_ = true;
            return;
        }
        startTurn(p < addresses_.size() ? addresses_.at(p) : std::string());
    }
}

// Asked again at every round: "+" and "-" change the list, drops move its entries up.
int AcquisitionCycle::earliestPosition(std::chrono::steady_clock::time_point& due) const {
    const bool failingShareTaken = failingInFlight() >= size_t{kMaxTurnsInFlight / 2};
    int earliest = -1;
    // An empty list has one position, with no address: its turns fail as an unreachable one's.
    const int positions = std::max(1, addresses_.size());
    for (int p = 0; p < positions; ++p) {
        const auto found = controllers_.find(p < addresses_.size() ? addresses_.at(p) : std::string());
        std::chrono::steady_clock::time_point at{};  // never polled: at once
        if (found == controllers_.end()) {
            if (failingShareTaken) continue;
        } else {
            const ControllerStatus& status = found->second;
            if (status.turnInProgress) continue;
            if (failingShareTaken && status.lastTurn != TurnOutcome::Answered) continue;
            if (status.lastTurnStart) at = *status.lastTurnStart + turnPeriod;
        }
        if (earliest < 0 || at < due) {
            earliest = p;
            due = at;
        }
    }
    return earliest;
}

// A turn's address keeps its outcome while the turn is in flight: the outcome changes only when
// the ended turn is applied, after it has left inFlight_.
size_t AcquisitionCycle::failingInFlight() const {
    return static_cast<size_t>(std::count_if(inFlight_.begin(), inFlight_.end(), [this](const auto& turn) {
        return controllers_.at(turn->host()).lastTurn != TurnOutcome::Answered;
    }));
}

void AcquisitionCycle::startTurn(const std::string& host) {
    const auto [found, added] = controllers_.try_emplace(host);
    ControllerStatus& status = found->second;
    if (added) status.nextDelay = ConnectDelay::Active;  // its first turn after START
    const auto now = std::chrono::steady_clock::now();
    status.lastTurnStart = now;
    status.turnInProgress = true;
    lastStart_ = now;
    ControllerTurn::Setup setup{host, controllerPort(), connectTimeoutFor(status), readDelay(), connect};
    inFlight_.push_back(std::make_unique<ControllerTurn>(std::move(setup), abort_, openConnections_));
}

int AcquisitionCycle::waitSliceMs() const {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    auto next = now + milliseconds(inFlight_.empty() ? kRestSliceMs : kTurnCheckMs);
    steady_clock::time_point due;
    if (!stopSeen_ && inFlight_.size() < size_t{kMaxTurnsInFlight} && earliestPosition(due) >= 0) {
        if (restEnd_) due = std::max(due, *restEnd_);
        if (lastStart_) due = std::max(due, *lastStart_ + turnSpacing);
        next = std::min(next, due);
    }
    return static_cast<int>(std::clamp<int64_t>(ceil<milliseconds>(next - now).count(), 1, kRestSliceMs));
}

void AcquisitionCycle::showConnections() {
    const bool open = openConnections_.load(std::memory_order_relaxed) > 0;
    if (open == label5Green_) return;
    label5Green_ = open;
    ui_.setLabel5Colour(open ? UiColour::Green : UiColour::Red);
    ui_.repaint();
}

void AcquisitionCycle::endTurns() {
    abortTurns();
    inFlight_.clear();
    for (auto& [address, status] : controllers_) status.turnInProgress = false;
    showConnections();
}

std::vector<TurnInProgress> AcquisitionCycle::turnsInProgress() const {
    std::vector<TurnInProgress> turns;
    for (const auto& turn : inFlight_) turns.push_back({turn->host(), turn->latestEnd()});
    return turns;
}

int AcquisitionCycle::connectTimeoutFor(ControllerStatus& status) {
    const auto now = clock();
    if (!status.longRetryDue) status.longRetryDue = now + kLongRetryPeriod;
    if (status.nextDelay == ConnectDelay::First && now < *status.longRetryDue) return firstConnectionDelay();
    // Every turn with the active-connection delay puts the next long retry a period ahead.
    status.longRetryDue = now + kLongRetryPeriod;
    return activeConnectionDelay();
}

void AcquisitionCycle::applyTurn(const ControllerTurn& turn) {
    using namespace std::chrono;
    // What the cycle does not handle ends it, as on its own thread.
    if (turn.error()) std::rethrow_exception(turn.error());
    const std::string& host = turn.host();
    const TurnTalk& talk = turn.talk();
    controllers_[host].turnInProgress = false;
    // The flags in force while a turn is applied, and the time-out rule at its end, are the
    // turn's own.
    store_.measurement.commErrorFlags = 0;
    turnAddress_ = host;
    turnMs_ = static_cast<int>(duration_cast<milliseconds>(turn.end() - turn.start()).count());
    turnFailure_.clear();
    turnFailureCode_ = kNoFailure;
    block_.clear();
    clearLogFirst_ = false;

    for (const std::string& line : talk.openingLines) log(line);
    bool dropped = false;
    if (talk.connected) {
        passConnected_ = true;
        applyConversation(host, talk);
    } else {
        log(kConnectFailed);
        turnFailure_ = kConnectFailed;
        turnFailureCode_ = kConnectionNotOpened;
        clearSlavesOf(host);
        noteTurn(host, false, {});
        publishReporters(host);
        dropped = dropUnreachable(host);
    }
    for (const std::string& line : talk.closingLines) log(line);
    log_.appendBlock(std::move(block_), clearLogFirst_);
    block_.clear();

    if (!passComplete()) return;
    if (dropped)
        endPassByRemoval();
    else
        endPassNormally();
}

void AcquisitionCycle::applyConversation(const std::string& host, const TurnTalk& talk) {
    MEASUREMENT& m = store_.measurement;
    if (talk.sendFailed) failTurn(TurnFailure::Send);
    if (!talk.headerLines.empty()) m.replyLine = talk.headerLines.back();

    // Without this controller's own header the turn reads nothing: a header stored earlier
    // belongs to another controller or another moment.
    std::optional<ReplyHeader> header;
    if (talk.headerRead) {
        // Without CheckBox4 the log shows the last controller's conversation from its request on.
        if (!ui_.keepWholeLog()) {
            clearLogFirst_ = true;
            block_.clear();
        }
        if (ui_.logControllerTraffic()) block_.push_back(formatTimeOfDay(talk.requestTime));
        header = parseReplyHeader(m.replyLine);
        log(m.replyLine);
        if (!header) failTurn(TurnFailure::BadHeader);
    } else if (talk.failure) {
        failTurn(*talk.failure);
    }
    if (header) {
        const int64_t end = int64_t{header->firstSlave} + header->recordCount;
        clearSlavesNoLongerNamed(host, slavesBetween(header->firstSlave, end));
        controllers_[host].headerSlaves = slavesBetween(header->firstSlave, end);
        applyRecords(*header, talk);
    } else {
        clearSlavesOf(host);
    }
    noteTurn(host, header && m.commErrorFlags == 0, talk.requestTime);
    publishReporters(host);
}

void AcquisitionCycle::applyRecords(const ReplyHeader& header, const TurnTalk& talk) {
    MEASUREMENT& m = store_.measurement;
    const bool twoLines = header.lineCountDigit > 1;
    const int64_t end = int64_t{header.firstSlave} + header.recordCount;
    size_t r = 0;
    for (int64_t s = header.firstSlave; s < end; ++s, ++r) {
        // Records of slave numbers outside the tables are read, to stay in step with the
        // controller, and logged; nothing else is done with them.
        std::string outside1;
        std::string outside2;
        std::string& line1 = inTables(s) ? m.slaveRecords[s].recordText : outside1;
        std::string& line2 = inTables(s) ? m.slaveRecords[s].recordText2 : outside2;
        if (inTables(s)) m.slavePresent[s] = 1;

        // A record that did not arrive whole ended the turn: it and the records still to come
        // read "no value", never an earlier text decoded again as fresh.
        if (r >= talk.records.size()) {
            if (talk.partialLine1) line1 = *talk.partialLine1;
            failTurn(talk.failure.value_or(TurnFailure::RecordLine1));
            clearSlaves(slavesBetween(s, end));
            return;
        }
        line1 = talk.records[r].line1;
        if (twoLines) line2 = talk.records[r].line2;
        if (ui_.logControllerTraffic()) block_.push_back(kRecordPrefix + std::to_string(s) + " " + line1);
        if (twoLines) log(line2);
        if (inTables(s)) storeRecord(static_cast<int>(s));
    }
}

void AcquisitionCycle::storeRecord(int slave) {
    // A controller may have several turns in a pass: its slaves are named once, as first read.
    if (!runningSlaves_.test(static_cast<size_t>(slave))) {
        runningSlaves_.set(static_cast<size_t>(slave));
        runningSlavesText_ += std::to_string(slave) + ", ";
    }
    store_.measurement.decodeRecord(slave);
    store_.updateRegisters(slave);
    noteReported(slave);
    if (ui_.logControllerTraffic()) block_.push_back(store_.measurement.formatValueLine(slave));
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
    status.lastTurnMs = turnMs_;
    if (answered) status.lastGoodReply = requestTime;
    if (!turnFailure_.empty()) status.lastFailure = turnFailure_;
    if (turnFailureCode_ != kNoFailure) status.lastFailureCode = turnFailureCode_;
    ++(answered ? status.answeredTurns : status.failedTurns);
    passEnded_[host] = answered;
}

void AcquisitionCycle::startPass() {
    passStart_ = std::chrono::steady_clock::now();
    passEnded_.clear();
    passConnected_ = false;
}

bool AcquisitionCycle::passComplete() const {
    for (int p = 0; p < addresses_.size(); ++p) {
        if (!passEnded_.contains(addresses_.at(p))) return false;
    }
    return true;
}

void AcquisitionCycle::notePassEnd() {
    lastPass_.passes += 1;
    lastPass_.lastPassMs = msSince(passStart_);
    lastPass_.answered = static_cast<int>(
        std::count_if(passEnded_.begin(), passEnded_.end(), [](const auto& ended) { return ended.second; }));
    lastPass_.failed = static_cast<int>(passEnded_.size()) - lastPass_.answered;
    const bool rest = !passConnected_;
    startPass();
    ++passesSinceStart_;
    notePolling(PollingState::Running);
    if (rest) restWithoutConnections();
}

bool AcquisitionCycle::dropUnreachable(const std::string& host) {
    if (!ui_.autoAddressList()) return false;
    log(host + kDropped);
    for (int p = 0; p < addresses_.size(); ++p) {
        if (addresses_.at(p) == host) {
            addresses_.removeAt(p);
            break;
        }
    }
    return true;
}

void AcquisitionCycle::endPassNormally() {
    notePassEnd();
    activeSlavesText_ = runningSlavesText_;
    runningSlavesText_ = kActiveSlavesPrefix;
    runningSlaves_.reset();
    if (ui_.autoAddressList()) {
        store_.publishAllSlaves();
        rereadAddressListDuringRun();
    }
    store_.measurement.commErrorFlags = 0;
}

void AcquisitionCycle::endPassByRemoval() {
    notePassEnd();
    // The pass has ended: its slaves become the active ones. Carrying the running text over
    // would grow it without bound while the last controller of the list stays unreachable.
    activeSlavesText_ = runningSlavesText_;
    runningSlavesText_ = kActiveSlavesPrefix;
    runningSlaves_.reset();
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

// Nothing answered for a whole pass (an empty list, refused addresses, a wrong port): no turn
// starts for a while, instead of turning without pause; the window stays alive meanwhile.
void AcquisitionCycle::restWithoutConnections() {
    using namespace std::chrono;
    const int restMs =
        std::max({kMinRestMs, firstConnectionDelay(), std::max(1, addresses_.size()) * kRestPerEntryMs});
    restEnd_ = steady_clock::now() + milliseconds(restMs);
    notePolling(PollingState::Resting);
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
