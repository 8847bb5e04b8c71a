// How fresh and how healthy each slave's values are, and what the polling is doing: what the
// diagnostic registers, the tab "Pomiary" and the view "Stan sterowników." all read from the store.
#pragma once

#include <chrono>
#include <cstdint>

namespace pelvan {

// A slave whose last reading is older than this serves the no-value sentinel, whatever the
// reason (polling stopped or ended on an error, a controller whose turns stall, a clock step).
constexpr std::chrono::seconds kFreshnessBound{60};

// A slave's state as register 4096 serves it.
enum class SlaveState : uint16_t {
    Live = 0,              // a reading within kFreshnessBound
    ControllerFailed = 1,  // no value: its controller's last turn failed
    NotReported = 2,  // no value: not reported since the start, or its controller's header stopped naming it
    TooOld = 3,       // no value: its last reading is older than kFreshnessBound
    PollingStopped = 4,  // polling does not run; the values age as they do in every other state
};

// The polling as register 8193 serves it.
enum class PollingState : uint16_t {
    Stopped = 0,
    Running = 1,
    Resting = 2,       // no controller of the list opened a connection: the polling pauses
    EndedOnError = 3,  // an error the polling does not handle ended it
};

// Why a slave holds what its last publication left, as the publisher says it.
enum class SlaveCause : uint16_t { NotReported, Reading, ControllerFailed };

// A controller's last failure as register 4101 serves it: 1..5 the N of "Problem z komunikacja N".
enum FailureCode : uint16_t {
    kNoFailure = 0,
    kConnectionNotOpened = 7,  // "Error conneced"
    kUnparsableHeader = 8,     // the reply header could not be read ("Problem z komunikacja 6")
};

// The controller that last reported a slave, as its last turn left it.
struct Reporter {
    uint16_t position = 0;       // in the address list as its file gives it, from 1; 0: none
    uint16_t lastFailure = 0;    // FailureCode of its last failure since the start; kNoFailure: none
    uint16_t answeredTurns = 0;  // since the start, modulo 65536
    uint16_t failedTurns = 0;
};

// What the polling publishes about itself (registers 8193..8197).
struct PollingSummary {
    PollingState state = PollingState::Stopped;
    uint16_t passes = 0;          // since START, modulo 65536
    uint16_t lastPassTenths = 0;  // the last pass's duration in tenths of a second, saturating
    uint16_t addresses = 0;       // in the address list as its file gives it
    uint16_t answered = 0;        // controllers that answered in the last pass
};

}  // namespace pelvan
