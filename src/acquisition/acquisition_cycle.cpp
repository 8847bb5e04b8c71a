#include "acquisition_cycle.h"

#include "controller_connection.h"
#include "cycle_ui.h"
#include "errors.h"
#include "event_log.h"
#include "local_time.h"
#include "number_text.h"
#include "tcp_client.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>

namespace pelvan {

namespace {

// Log lines of the failure points of a turn, in the order of their flag bits.
constexpr const char* kSendFailed = "Problem z komunikacja 1";
constexpr const char* kFirstReadFailed = "Problem z komunikacja 2";
constexpr const char* kRepeatFailed = "Problem z komunikacja 3";
constexpr const char* kRecordLine1Failed = "Problem z komunikacja 4";
constexpr const char* kRecordLine2Failed = "Problem z komunikacja 5";
constexpr const char* kBadHeader = "Problem z komunikacja 6";
constexpr const char* kConnectFailed = "Error conneced";
constexpr const char* kDropped = "  <-- usuń z listy.";
constexpr const char* kRecordPrefix = "Rek. ";

// The delay fields as the operator sees them, for error messages.
constexpr const char* kFirstDelayField = "\"Opóźnienie pierwszego łączenia.\" (Edit9)";
constexpr const char* kActiveDelayField = "\"Opóźnienie aktywnego łączenia.\" (Edit10)";
constexpr const char* kReadDelayField = "\"Opóźnienie czytania pomiaru.\" (Edit11)";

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

// A time of day as "hh:mm:ss.zzz", local time.
std::string formatTimeOfDay(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::tm local = localTime(system_clock::to_time_t(time));
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

// A delay field's milliseconds; throws ConversionError naming the field unless the text is a
// positive integer (0 would mean "never wait", and every reply would fail without a word).
int parseDelay(const std::string& text, const char* field) {
    return parseIntegerField(text, 1, std::numeric_limits<int>::max(), std::string("Field ") + field,
                             "a positive whole number of milliseconds");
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
                                   CycleUi& ui)
    : store_(store), log_(log), client_(client), ui_(ui) {
    connectTimeouts_.fill(kTimeoutNotSet);
}

void AcquisitionCycle::log(const std::string& line) {
    if (ui_.logControllerTraffic()) log_.append(line);
}

int AcquisitionCycle::firstConnectionDelay() {
    return parseDelay(ui_.firstConnectionDelayText(), kFirstDelayField);
}

int AcquisitionCycle::activeConnectionDelay() {
    return parseDelay(ui_.activeConnectionDelayText(), kActiveDelayField);
}

int AcquisitionCycle::readDelay() { return parseDelay(ui_.readDelayText(), kReadDelayField); }

void AcquisitionCycle::setConnectTimeout(int position, int timeoutMs) {
    if (position < kAddressPositions) connectTimeouts_[position] = timeoutMs;
}

void AcquisitionCycle::run() {
    if (running_) return;
    RunningMark mark(running_);
    endedOnError_ = false;
    try {
        store_.measurement.commErrorFlags = 0;
        store_.measurement.loadSlaveConfiguration();
        ui_.setStopColour(UiColour::Green);
        ui_.uncheckStop();
        connectTimeouts_.fill(kTimeoutNotSet);
        runningSlavesText_ = kActiveSlavesPrefix;
        if (ui_.autoAddressList()) ui_.rereadAddressList();
        position_ = 0;
        turnsWithoutConnection_ = 0;
        while (!ui_.stopChecked()) turn();
        ui_.processEvents();
        ui_.setStopColour(UiColour::Black);
    } catch (const std::exception& e) {
        endedOnError_ = true;
        ui_.reportError(e.what());
    }
}

void AcquisitionCycle::turn() {
    const int p = position_;
    // The flags in force during a turn, and the time-out rule at its end, are the turn's own.
    store_.measurement.commErrorFlags = 0;
    if (p >= kAddressPositions) {
        client_.ConnectTimeout = firstConnectionDelay();
    } else {
        if (connectTimeouts_[p] == kTimeoutNotSet) connectTimeouts_[p] = firstConnectionDelay();
        client_.ConnectTimeout = connectTimeouts_[p];
    }
    client_.ReadTimeout = readDelay();
    const std::string host = p < ui_.addressCount() ? ui_.addressAt(p) : std::string();
    client_.Host = host;
    client_.Port = parsePort(ui_.portText());
    if (turnsWithoutConnection_ == 0) restAfterTurns_ = std::max(1, ui_.addressCount());

    if (!client_.Connected()) {
        try {
            client_.Connect();
        } catch (const TcpClientError&) {
            log(kConnectFailed);
        }
    }
    const bool connected = client_.Connected();
    setConnectTimeout(p, connected ? activeConnectionDelay() : firstConnectionDelay());
    if (connected) {
        turnsWithoutConnection_ = 0;
        pollController(p, host);
    } else {
        ++turnsWithoutConnection_;
        clearSlavesOf(host);
        dropUnreachable(p, host);
    }
    // Closes the connection if one is open (Disconnect does nothing otherwise); asking
    // Connected() first would cost a system call per turn and change nothing.
    client_.Disconnect();
    if (turnsWithoutConnection_ >= restAfterTurns_) restWithoutConnections();
}

void AcquisitionCycle::pollController(int position, const std::string& host) {
    MEASUREMENT& m = store_.measurement;
    try {
        sendRequest(client_, ui_.requestText());
    } catch (const TcpClientError&) {
        log(kSendFailed);
        m.commErrorFlags |= kErrSend;
    }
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
        if (!header) {
            log(kBadHeader);
            m.commErrorFlags |= kErrBadHeader;
        }
    }
    if (header) {
        const int64_t end = int64_t{header->firstSlave} + header->recordCount;
        headerSlaves_[host] = slavesBetween(header->firstSlave, end);
        readRecords(*header);
    } else {
        clearSlavesOf(host);
    }

    if (m.commErrorFlags != 0) setConnectTimeout(position, firstConnectionDelay());
    ui_.processEvents();
    position_ = position + 1;
    if (position_ >= ui_.addressCount()) endPassNormally();
}

bool AcquisitionCycle::readReplyHeader() {
    return readLine(store_.measurement.replyLine, kHeaderEmptyLineLimit, kFirstReadFailed, kErrFirstRead) &&
           waitForReplyHeader();
}

bool AcquisitionCycle::waitForReplyHeader() {
    MEASUREMENT& m = store_.measurement;
    for (int repeats = 0; !isReplyHeader(m.replyLine); ++repeats) {
        // The wait gives up after kMaxHeaderRequests repeats as if the last one had failed.
        bool answered = repeats < kMaxHeaderRequests;
        if (answered) {
            try {
                sendRequest(client_, ui_.requestText());
                m.replyLine = client_.ReadLnWait(kHeaderEmptyLineLimit);
            } catch (const TcpClientError&) {
                answered = false;
            }
        }
        if (!answered) {
            log(kRepeatFailed);
            m.commErrorFlags |= kErrRepeat;
            ui_.processEvents();
            return false;
        }
        ui_.processEvents();
    }
    return true;
}

bool AcquisitionCycle::readLine(std::string& line, int emptyLineLimit, const char* failureLine, uint8_t flag) {
    bool read = true;
    try {
        line = client_.ReadLnWait(emptyLineLimit);
    } catch (const TcpClientError&) {
        log(failureLine);
        store_.measurement.commErrorFlags |= flag;
        read = false;
    }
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
        if (!readLine(line1, kRecordLineEmptyLineLimit, kRecordLine1Failed, kErrRecordLine1) ||
            (twoLines && !readLine(line2, kSecondRecordLineEmptyLineLimit, kRecordLine2Failed, kErrRecordLine2))) {
            clearSlaves(slavesBetween(s, end));
            return;
        }
        if (ui_.logControllerTraffic()) log_.append(kRecordPrefix + std::to_string(s) + " " + line1);
        if (twoLines) log(line2);
        ui_.processEvents();
        if (!inTables(s)) continue;

        const int slave = static_cast<int>(s);
        runningSlavesText_ += std::to_string(slave) + ", ";
        m.decodeRecord(slave);
        store_.updateRegisters(slave);
        ui_.processEvents();
        if (ui_.logControllerTraffic()) log_.append(m.formatValueLine(slave));
        ui_.processEvents();
    }
}

void AcquisitionCycle::clearSlaves(const SlaveSet& slaves) {
    for (int s = 0; s < kSlaveCount; ++s) {
        if (slaves.test(static_cast<size_t>(s))) store_.clearSlave(s);
    }
}

void AcquisitionCycle::clearSlavesOf(const std::string& host) {
    const auto found = headerSlaves_.find(host);
    if (found != headerSlaves_.end()) clearSlaves(found->second);
}

void AcquisitionCycle::dropUnreachable(int position, const std::string& host) {
    if (ui_.autoAddressList()) {
        log(host + kDropped);
        if (position < ui_.addressCount()) ui_.removeAddressAt(position);
        if (position >= ui_.addressCount()) endPassByRemoval();
    }
    ui_.processEvents();
}

void AcquisitionCycle::endPassNormally() {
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
    position_ = 0;
    // The pass has ended: its slaves become the active ones. Carrying the running text over
    // would grow it without bound while the last controller of the list stays unreachable.
    activeSlavesText_ = runningSlavesText_;
    runningSlavesText_ = kActiveSlavesPrefix;
    rereadAddressListDuringRun();
    store_.measurement.commErrorFlags = 0;
    store_.resetAbsentSlaves();
}

// A list file that cannot be read in the middle of a run (removed, no descriptor left) must not
// end the polling: the list in memory stays, the failure is reported, the next pass tries again.
void AcquisitionCycle::rereadAddressListDuringRun() {
    try {
        ui_.rereadAddressList();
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
    const auto end = steady_clock::now() + milliseconds(std::max(kMinRestMs, firstConnectionDelay()));
    for (;;) {
        const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) return;
        ui_.waitForEvents(static_cast<int>(std::min<int64_t>(left, kRestSliceMs)));
        if (ui_.stopChecked()) return;
    }
}

}  // namespace pelvan
