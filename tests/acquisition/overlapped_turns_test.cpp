// Turns overlap: a silent controller holds nobody else, a pass ends once every address has had
// a turn, each turn's log lines stay together, and a termination ends every turn in flight.
#include "cycle_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelvan::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

// Accepts every connection, reads, never answers.
constexpr auto kSilent = waitForClose;

using OverlappedTurns = CycleTest;

// One healthy controller among forty silent ones: its turns still come at its own pace, and
// the silent ones, once they have failed, take at most half of the turns in flight.
TEST_F(OverlappedTurns, SilentControllersNeitherAgeAHealthyOneNorTakeMoreThanHalfTheTurns) {
    std::mutex mutex;
    std::vector<Clock::time_point> healthyTurns;
    controller("127.0.30.1", [&mutex, &healthyTurns, answer = answering(reply(1, 1))](Socket fd) {
        {
            std::lock_guard lock(mutex);
            healthyTurns.push_back(Clock::now());
        }
        answer(fd);
    });
    std::vector<std::string> list{"127.0.30.1"};
    for (int i = 2; i <= 41; ++i) {
        list.push_back("127.0.30." + std::to_string(i));
        controller(list.back(), kSilent);
    }
    useList(list);
    settings.readDelay = "1000";
    ui.checkBox3 = false;
    ui.checkBox5 = false;
    size_t mostFailingInFlight = 0;
    ui.onProcessEvents = [&] {
        size_t failing = 0;
        for (const TurnInProgress& turn : cycle.turnsInProgress()) {
            const ControllerStatus& status = cycle.controllers().at(turn.address);
            failing += status.lastTurn == TurnOutcome::Failed ? 1 : 0;
        }
        mostFailingInFlight = std::max(mostFailingInFlight, failing);
    };
    const auto end = Clock::now() + milliseconds(4000);
    ui.stopWhen = [end] { return Clock::now() >= end; };
    ui.stopInWait = ui.stopWhen;
    cycle.run();

    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_GE(cycle.controllers().at(list[i]).failedTurns, 1u) << list[i];
    EXPECT_LE(mostFailingInFlight, size_t{kMaxTurnsInFlight / 2});
    std::lock_guard lock(mutex);
    ASSERT_GE(healthyTurns.size(), 6u);
    for (size_t i = 1; i < healthyTurns.size(); ++i) {
        // Its period plus one turn (a loopback turn takes a few ms; the slices add a few more).
        EXPECT_LT(msBetween(healthyTurns[i - 1], healthyTurns[i]), kTurnPeriod.count() + 100) << i;
    }
    EXPECT_EQ(reg(1), kReadingTenths);
}

// A fast controller has several turns while a slow one takes one: the pass ends with the slow
// one's turn, and its slaves text names each slave once.
TEST_F(OverlappedTurns, APassEndsOnceEveryPositionHasHadATurn) {
    controller("127.0.31.1", answering(reply(1, 1)));
    controller("127.0.31.2", [answer = answering(reply(1, 5))](Socket fd) {
        std::this_thread::sleep_for(milliseconds(1200));
        answer(fd);
    });
    useList({"127.0.31.1", "127.0.31.2"});
    ui.checkBox3 = false;
    ui.stopWhen = [&] { return cycle.lastPass().passes >= 1; };
    cycle.run();

    EXPECT_EQ(cycle.lastPass().passes, 1);
    EXPECT_EQ(cycle.lastPass().answered, 2);  // controllers, not turns
    EXPECT_GE(cycle.lastPass().lastPassMs, 1200);
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kActiveSlavesPrefix) + "1, 5, ");
    EXPECT_EQ(cycle.controllers().at("127.0.31.1").answeredTurns, 3u);
}

// Eight controllers of several records each, polled at once: the log holds each turn's lines
// together, from its connect to its close.
TEST_F(OverlappedTurns, TwoTurnsLogLinesNeverInterleave) {
    std::map<std::string, std::string> ownerOfSlave;  // "Rek. N" -> address
    std::vector<std::string> list;
    for (int i = 1; i <= 8; ++i) {
        list.push_back("127.0.32." + std::to_string(i));
        const int first = 10 * i;
        // Slow enough in its records for the turns to overlap.
        controller(list.back(), [script = answering(reply(5, first))](Socket fd) {
            std::this_thread::sleep_for(milliseconds(30));
            script(fd);
        });
        for (int s = first; s < first + 5; ++s) ownerOfSlave["Rek. " + std::to_string(s)] = list.back();
    }
    useList(list);
    ui.checkBox5 = false;
    size_t mostInFlight = 0;
    ui.onProcessEvents = [&] { mostInFlight = std::max(mostInFlight, cycle.turnsInProgress().size()); };
    ui.stopAfterTurns = 3 * 8;
    cycle.run();

    EXPECT_GT(mostInFlight, 1u) << "the turns overlapped";
    std::string turnOf;  // the address whose block the log is in
    int records = 0;
    for (const std::string& line : lines()) {
        const std::string connecting = "IdTCPClient1SocketAllocated Connecting to ";
        if (line.starts_with(connecting)) {
            EXPECT_TRUE(turnOf.empty()) << "a turn began inside " << turnOf << "'s block";
            turnOf = line.substr(connecting.size(), line.size() - connecting.size() - 1);
        } else if (line == "IdTCPClient1SocketAllocated Disconnected.") {
            turnOf.clear();
        } else if (line.starts_with("Rek. ")) {
            EXPECT_EQ(ownerOfSlave[line.substr(0, line.find(' ', 5))], turnOf) << line;
            ++records;
        }
    }
    EXPECT_EQ(records, 3 * 8 * 5);
}

// A termination with 32 turns in flight, every one waiting for a controller that answered its
// first turn and fell silent: run() returns within about a wait slice of the client plus the
// closes.
TEST_F(OverlappedTurns, AbortEndsThirtyTwoTurnsInFlightAtOnce) {
    std::vector<std::string> list;
    for (int i = 1; i <= 40; ++i) {
        list.push_back("127.0.33." + std::to_string(i));
        auto turns = std::make_shared<std::atomic<int>>(0);
        controller(list.back(), [turns, answer = answering(reply(1, i))](Socket fd) {
            if (++*turns == 1)
                answer(fd);
            else
                kSilent(fd);
        });
    }
    useList(list);
    settings.readDelay = "20000";
    ui.checkBox3 = false;
    Clock::time_point abortedAt{};
    ui.onProcessEvents = [&] {
        if (abortedAt == Clock::time_point{} && cycle.turnsInProgress().size() == size_t{kMaxTurnsInFlight}) {
            abortedAt = Clock::now();
            cycle.abortTurns();
        }
    };
    const auto started = Clock::now();
    cycle.run();
    const auto returned = Clock::now();

    ASSERT_NE(abortedAt, Clock::time_point{}) << "32 turns were never in flight at once";
    EXPECT_LT(msBetween(abortedAt, returned), 100 + TcpClient::kIdleIntervalMs * 4);
    EXPECT_LT(msBetween(started, returned), 5000) << "no turn waited for its read delay";
    EXPECT_TRUE(cycle.turnsInProgress().empty());
    EXPECT_EQ(ui.label5, UiColour::Red);
}

}  // namespace
}  // namespace pelvan::test
