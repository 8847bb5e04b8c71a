#include "acquisition_cycle.h"

#include "controller_connection.h"
#include "cycle_ui.h"
#include "event_log.h"
#include "measurement.h"
#include "number_text.h"
#include "tcp_client.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>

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
    const std::time_t seconds = system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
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

int AcquisitionCycle::firstConnectionDelay() { return parseInteger(ui_.firstConnectionDelayText()); }

int AcquisitionCycle::activeConnectionDelay() {
    return parseInteger(ui_.activeConnectionDelayText());
}

void AcquisitionCycle::setConnectTimeout(int position, int timeoutMs) {
    if (position < kAddressPositions) connectTimeouts_[position] = timeoutMs;
}

void AcquisitionCycle::run() {
    if (running_) return;
    RunningMark mark(running_);
    try {
        store_.measurement.commErrorFlags = 0;
        store_.measurement.loadSlaveConfiguration();
        ui_.setStopColour(UiColour::Green);
        ui_.uncheckStop();
        connectTimeouts_.fill(kTimeoutNotSet);
        runningSlavesText_ = kActiveSlavesPrefix;
        if (ui_.autoAddressList()) ui_.rereadAddressList();
        position_ = 0;
        while (!ui_.stopChecked()) turn();
        ui_.processEvents();
        ui_.setStopColour(UiColour::Black);
    } catch (const std::exception& e) {
        ui_.reportError(e.what());
    }
}

void AcquisitionCycle::turn() {
    const int p = position_;
    if (p >= kAddressPositions) {
        client_.ConnectTimeout = firstConnectionDelay();
    } else {
        if (connectTimeouts_[p] == kTimeoutNotSet) connectTimeouts_[p] = firstConnectionDelay();
        client_.ConnectTimeout = connectTimeouts_[p];
    }
    client_.ReadTimeout = parseInteger(ui_.readDelayText());
    client_.Host = p < ui_.addressCount() ? ui_.addressAt(p) : std::string();
    client_.Port = parsePort(ui_.portText());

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
        pollController(p);
    } else {
        dropUnreachable(p);
    }
    // Closes the connection if one is open (Disconnect does nothing otherwise); asking
    // Connected() first would cost a system call per turn and change nothing.
    client_.Disconnect();
}

void AcquisitionCycle::pollController(int position) {
    MEASUREMENT& m = store_.measurement;
    try {
        sendRequest(client_, ui_.requestText());
    } catch (const TcpClientError&) {
        log(kSendFailed);
        m.commErrorFlags |= kErrSend;
    }
    const auto requestTime = std::chrono::system_clock::now();
    try {
        m.replyLine = client_.ReadLnWait(kHeaderEmptyLineLimit);
    } catch (const TcpClientError&) {
        log(kFirstReadFailed);
        m.commErrorFlags |= kErrFirstRead;
    }
    ui_.processEvents();
    waitForReplyHeader();

    if (!ui_.keepWholeLog()) log_.clear();
    if (ui_.logControllerTraffic()) log_.append(formatTimeOfDay(requestTime));
    ui_.processEvents();
    ui_.processEvents();

    // A reply header that does not parse is this turn's failure: no record is read.
    const std::optional<ReplyHeader> header = parseReplyHeader(m.replyLine);
    log(m.replyLine);
    if (header) {
        readRecords(*header);
    } else {
        log(kBadHeader);
        m.commErrorFlags |= kErrBadHeader;
    }

    if (m.commErrorFlags != 0) setConnectTimeout(position, firstConnectionDelay());
    ui_.processEvents();
    position_ = position + 1;
    if (position_ >= ui_.addressCount()) endPassNormally();
}

void AcquisitionCycle::waitForReplyHeader() {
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
            return;
        }
        ui_.processEvents();
    }
}

void AcquisitionCycle::readRecords(const ReplyHeader& header) {
    MEASUREMENT& m = store_.measurement;
    const bool twoLines = header.lineCountDigit > 1;
    const int64_t end = int64_t{header.firstSlave} + header.recordCount;
    for (int64_t s = header.firstSlave; s < end; ++s) {
        // Records of slave numbers outside the tables are read, to stay in step with the
        // controller, and logged; nothing else is done with them.
        const bool inTables = s >= 0 && s < kSlaveCount;
        std::string outside1;
        std::string outside2;
        std::string& line1 = inTables ? m.slaveRecords[s].recordText : outside1;
        std::string& line2 = inTables ? m.slaveRecords[s].recordText2 : outside2;
        if (inTables) m.slavePresent[s] = 1;

        try {
            line1 = client_.ReadLnWait(kRecordLineEmptyLineLimit);
        } catch (const TcpClientError&) {
            log(kRecordLine1Failed);
            m.commErrorFlags |= kErrRecordLine1;
        }
        ui_.processEvents();
        if (twoLines) {
            try {
                line2 = client_.ReadLnWait(kSecondRecordLineEmptyLineLimit);
            } catch (const TcpClientError&) {
                log(kRecordLine2Failed);
                m.commErrorFlags |= kErrRecordLine2;
            }
            ui_.processEvents();
        }
        if (ui_.logControllerTraffic()) log_.append(kRecordPrefix + std::to_string(s) + " " + line1);
        if (twoLines) log(line2);
        ui_.processEvents();
        if (!inTables) continue;

        const int slave = static_cast<int>(s);
        runningSlavesText_ += std::to_string(slave) + ", ";
        m.decodeRecord(slave);
        store_.updateRegisters(slave);
        ui_.processEvents();
        if (ui_.logControllerTraffic()) log_.append(m.formatValueLine(slave));
        ui_.processEvents();
    }
}

void AcquisitionCycle::dropUnreachable(int position) {
    if (ui_.autoAddressList()) {
        log(client_.Host + kDropped);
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
        ui_.rereadAddressList();
    }
    store_.measurement.commErrorFlags = 0;
}

void AcquisitionCycle::endPassByRemoval() {
    position_ = 0;
    // The pass has ended: its slaves become the active ones. Carrying the running text over
    // would grow it without bound while the last controller of the list stays unreachable.
    activeSlavesText_ = runningSlavesText_;
    runningSlavesText_ = kActiveSlavesPrefix;
    ui_.rereadAddressList();
    store_.measurement.commErrorFlags = 0;
    store_.resetAbsentSlaves();
}

}  // namespace pelvan
