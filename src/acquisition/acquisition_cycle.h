// The acquisition cycle, the gateway's main loop (the "START" button): it walks the address
// list turn by turn, pass after pass, polling each controller over a fresh connection, storing,
// decoding and publishing its records, until the STOP box is found checked before a turn.
// It runs on the user-interface thread and lets the window handle its events between steps.
#pragma once

#include "controller_protocol.h"

#include <array>
#include <string>

namespace pelvan {

class CycleUi;
class EventLog;
class TcpClient;
struct MeasurementStore;

// Address list positions with a connect time-out of their own; later positions always use the
// first-connection delay.
constexpr int kAddressPositions = 256;
constexpr int kTimeoutNotSet = -1;
// Repeated requests while waiting for the reply header, before the turn gives up.
constexpr int kMaxHeaderRequests = 100;
inline constexpr const char* kActiveSlavesPrefix = "AKTYWNE SLAVE'y: ";

class AcquisitionCycle {
public:
    AcquisitionCycle(MeasurementStore& store, EventLog& log, TcpClient& client, CycleUi& ui);

    // Button5Click: runs the cycle until the STOP box is found checked before a turn. An error
    // the cycle does not handle (a delay or port field that does not parse, the address list
    // file missing, the slave configuration file not converting) ends it at once: it goes to
    // the standard error message and STOP's text stays green. A call while the cycle runs
    // (START pressed again) returns at once.
    void run();

    bool running() const { return running_; }
    // "AKTYWNE SLAVE'y: " and the slaves read in the last pass that ended (normally or by
    // the removal of the list's last address); empty until then.
    const std::string& activeSlavesText() const { return activeSlavesText_; }
    // Connect time-out in ms per address list position; kTimeoutNotSet until first used.
    const std::array<int, kAddressPositions>& connectTimeouts() const { return connectTimeouts_; }

private:
    void turn();
    void pollController(int position);
    void waitForReplyHeader();
    void readRecords(const ReplyHeader& header);
    void dropUnreachable(int position);
    void endPassNormally();
    void endPassByRemoval();

    int firstConnectionDelay();
    int activeConnectionDelay();
    void setConnectTimeout(int position, int timeoutMs);
    // Appends a line to the event log when CheckBox3 is checked.
    void log(const std::string& line);

    MeasurementStore& store_;
    EventLog& log_;
    TcpClient& client_;
    CycleUi& ui_;

    bool running_ = false;
    std::array<int, kAddressPositions> connectTimeouts_;
    std::string activeSlavesText_;
    std::string runningSlavesText_;
    int position_ = 0;
};

}  // namespace pelvan
