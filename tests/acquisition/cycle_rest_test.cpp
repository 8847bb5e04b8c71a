// When no controller opens a connection (an empty list, addresses that refuse at once, a wrong
// port), the cycle rests between rounds of turns instead of burning a core, and still notices
// STOP at once.
#include "cycle_fixture.h"
#include "support/wait.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>

namespace pelvan::test {

// The share of a core the resting cycle may take; code under a sanitizer, and every system call
// under wine, runs several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
constexpr double kMostCpuShare = 0.4;
#else
constexpr double kMostCpuShare = 0.1;
#endif

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct NothingAnswers {
    const char* name;
    std::vector<std::string> refusing;  // addresses at which nothing listens
    bool automaticList;
};

void PrintTo(const NothingAnswers& c, std::ostream* os) { *os << c.name; }

// 127.0.9.1 to 127.0.12.232.
std::vector<std::string> thousandAddresses() {
    std::vector<std::string> addresses;
    for (int i = 0; i < 1000; ++i)
        addresses.push_back("127.0." + std::to_string(9 + i / 250) + "." + std::to_string(1 + i % 250));
    return addresses;
}

class CycleRest : public CycleTest, public testing::WithParamInterface<NothingAnswers> {};

TEST_P(CycleRest, UsesLittleCpuAndNoticesStopAtOnce) {
    // Nothing listens on the port that the first address reserves, at any of them.
    if (!GetParam().refusing.empty()) unreachable(GetParam().refusing.front());
    useList(GetParam().refusing);
    ui.checkBox5 = GetParam().automaticList;
    ui.checkBox3 = false;
    settings.firstConnectDelay = "100";
    std::atomic<bool> stopPressed{false};
    std::atomic<bool> rested{false};
    // What the gateway's diagnostic register 8193 says while the cycle rests and between rests.
    std::set<PollingState> pollingStates;
    ui.onProcessEvents = [&] { pollingStates.insert(store->polling().state); };
    // The waits for an address's pace and for the connection budget are slices too: the rest
    // is the slices while register 8193 says so.
    ui.stopInWait = [&] {
        if (store->polling().state == PollingState::Resting) rested = true;
        return stopPressed.load();
    };
    ui.stopWhen = [&] { return stopPressed.load(); };

    // STOP after 2 s, and not before the first rest: where refused connects come slowly (under
    // wine, on a loaded machine), a list of 1000 takes longer than that to go round once.
    Clock::time_point pressedAt;
    std::thread operatorThread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        waitFor([&] { return rested.load(); });
        pressedAt = Clock::now();
        stopPressed = true;
    });
    const double cpuBefore = threadCpuSeconds();
    const auto started = Clock::now();
    cycle.run();
    const auto ended = Clock::now();
    const double cpu = threadCpuSeconds() - cpuBefore;
    operatorThread.join();

    EXPECT_TRUE(ui.errors.empty());
    EXPECT_GT(ui.turns, 3);  // the turns went on between the rests
    EXPECT_GT(ui.restSlices, 0);
    const double wall = std::chrono::duration<double>(ended - started).count();
    EXPECT_LT(cpu, kMostCpuShare * wall) << cpu << " s of CPU time in " << wall << " s";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - pressedAt).count(), 150);
    // Stopped is seen by the events the cycle lets run once it has ended.
    EXPECT_EQ(pollingStates,
              (std::set<PollingState>{PollingState::Stopped, PollingState::Running, PollingState::Resting}));
    EXPECT_EQ(store->polling().state, PollingState::Stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, CycleRest,
    testing::Values(NothingAnswers{"EmptyList", {}, true},
                    NothingAnswers{"RefusedAutomaticList", {"127.0.8.1", "127.0.8.2", "127.0.8.3"}, true},
                    NothingAnswers{"RefusedFixedList", {"127.0.8.4", "127.0.8.5"}, false},
                    NothingAnswers{"LongRefusedList", thousandAddresses(), true}),
    [](const testing::TestParamInfo<NothingAnswers>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace pelvan::test
