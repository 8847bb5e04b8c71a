// What the operator sees of the polling: how each controller's last turn went and how the last
// pass went, kept by the acquisition cycle as it polls (never parsed back out of the log).
#pragma once

#include "store/measurement.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelvan {

// The two connect time-outs of the settings: "Opóźnienie pierwszego łączenia." and
// "Opóźnienie aktywnego łączenia.".
enum class ConnectDelay { First, Active };

enum class TurnOutcome {
    NeverPolled,
    Answered,  // connected, a reply header that parsed, every record read, no failure
    Failed,    // anything else: see lastFailure
};

struct ControllerStatus {
    TurnOutcome lastTurn = TurnOutcome::NeverPolled;
    // When the request of the last turn that answered went out; none until one answered.
    std::optional<std::chrono::system_clock::time_point> lastGoodReply;
    int lastTurnMs = 0;                     // how long the last turn took
    std::bitset<kSlaveCount> headerSlaves;  // in-table slaves of the last reply header that parsed
    std::string lastFailure;  // log line of the last failure ("Error conneced", "Problem z komunikacja N");
                              // "" when none

    // The connect time-out of the next turn at this address: Active after a turn that
    // answered, or when a long retry is due by then; First otherwise (and after START).
    ConnectDelay nextDelay = ConnectDelay::First;
    // While the address does not answer: the latest time of day at which a turn tries it with
    // the active-connection delay (a slow link is found again); none while it answers.
    std::optional<std::chrono::system_clock::time_point> longRetryAt;
    // The same moment on the cycle's own clock; none until the first turn after START.
    std::optional<std::chrono::steady_clock::time_point> longRetryDue;
    // When the last turn at this address started (steady clock); the next one starts no sooner
    // than kTurnPeriod after it. None until the first turn.
    std::optional<std::chrono::steady_clock::time_point> lastTurnStart;
    bool turnInProgress = false;  // a turn at this address is talking to it now

    // Since the program started, for the diagnostic registers of the slaves it reports.
    uint32_t answeredTurns = 0;
    uint32_t failedTurns = 0;
    uint16_t lastFailureCode = kNoFailure;  // FailureCode of lastFailure
};

struct PassSummary {
    long long passes = 0;  // passes ended since the program started
    int lastPassMs = 0;    // how long the last pass that ended took
    // Addresses that ended a turn in that pass, by how the last of their turns there went (a
    // fast controller may have had several).
    int answered = 0;
    int failed = 0;
};

}  // namespace pelvan
