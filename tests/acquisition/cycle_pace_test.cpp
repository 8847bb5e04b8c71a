// Each controller at its own pace, and the connection budget of the whole cycle: fast
// controllers are not polled back to back, and the waits between turns still end at STOP.
#include "cycle_fixture.h"
#include "support/wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelvan::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// When each connection was accepted, per controller address; shared by every controller's thread.
class Arrivals {
public:
    // A controller that notes each connection, then answers every request with `bytes`.
    LoopbackPeer::Script noting(const std::string& address, std::string bytes) {
        return [this, address, script = answering(std::move(bytes))](Socket fd) {
            {
                std::lock_guard lock(mutex_);
                times_[address].push_back(Clock::now());
            }
            script(fd);
        };
    }
    std::map<std::string, std::vector<Clock::time_point>> byAddress() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::vector<Clock::time_point> all() const {
        std::vector<Clock::time_point> times;
        for (const auto& [address, at] : byAddress()) times.insert(times.end(), at.begin(), at.end());
        std::sort(times.begin(), times.end());
        return times;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Clock::time_point>> times_;
};

long long msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

class CyclePace : public CycleTest {
protected:
    // Runs the cycle for `duration`, STOP checked before a turn or in a wait once it has passed.
    void runFor(milliseconds duration) {
        const auto end = Clock::now() + duration;
        ui.stopWhen = [end] { return Clock::now() >= end; };
        ui.stopInWait = ui.stopWhen;
        cycle.run();
        EXPECT_TRUE(ui.errors.empty());
    }

    Arrivals arrivals;
};

TEST_F(CyclePace, NoControllerIsPolledMoreOftenThanItsPeriod) {
    // Two fast controllers, one listed twice: the period is the address's, wherever it stands.
    for (const char* address : {"127.0.30.1", "127.0.30.2"})
        controller(address, arrivals.noting(address, reply(1, 1)));
    useList({"127.0.30.1", "127.0.30.2", "127.0.30.1"});
    ui.checkBox3 = false;
    runFor(milliseconds(3000));

    const auto times = arrivals.byAddress();
    ASSERT_EQ(times.size(), 2u);
    for (const auto& [address, at] : times) {
        // Back to back they were polled thousands of times in 3 s; at their pace at most
        // 3 s / period + 1, never a turn sooner than the period after the last one (less a few
        // ms of accept jitter), and still polled (the one between two turns of the other every
        // second period, as the turns keep the list's order).
        EXPECT_GE(at.size(), 3u) << address;
        EXPECT_LE(at.size(), 7u) << address;
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_GE(msBetween(at[i - 1], at[i]), kTurnPeriod.count() - 10) << address << ", turn " << i;
    }
}

TEST_F(CyclePace, TheCycleOpensAtMostItsBudgetOfConnectionsASecond) {
    // 200 fast controllers (127.0.31.1 to 127.0.31.200): each is due every period, which would
    // be 400 connections a second.
    constexpr int kControllers = 200;
    std::vector<std::string> list;
    for (int i = 1; i <= kControllers; ++i) {
        list.push_back("127.0.31." + std::to_string(i));
        controller(list.back(), arrivals.noting(list.back(), reply(1, 1)));
    }
    useList(list);
    ui.checkBox3 = false;
    constexpr milliseconds kRun{3000};
    runFor(kRun);

    const auto times = arrivals.all();
    // Any kMaxConnectsPerSecond + 1 connections span at least a second (less the accept jitter).
    for (size_t i = 0; i + kMaxConnectsPerSecond < times.size(); ++i)
        ASSERT_GE(msBetween(times[i], times[i + kMaxConnectsPerSecond]), 980) << "from connection " << i;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
    // And the budget is used: the controllers are not starved by the pacing. (Where connects come
    // slowly, under wine or a sanitizer, only the bound above is seen.)
    EXPECT_GE(times.size(), static_cast<size_t>(kMaxConnectsPerSecond * kRun.count() / 1000 / 2));
#endif
}

TEST_F(CyclePace, StopDuringAPacingWaitEndsTheCycleAtOnce) {
    controller("127.0.30.3", arrivals.noting("127.0.30.3", reply(1, 1)));
    useList({"127.0.30.3"});
    std::atomic<bool> stopPressed{false};
    ui.stopWhen = [&] { return stopPressed.load(); };
    ui.stopInWait = ui.stopWhen;
    Clock::time_point pressedAt;
    std::thread operatorThread([&] {
        waitFor([&] { return arrivals.all().size() == 1; });
        // In the middle of the wait for the controller's next turn.
        std::this_thread::sleep_for(kTurnPeriod / 2);
        pressedAt = Clock::now();
        stopPressed = true;
    });
    cycle.run();
    const auto ended = Clock::now();
    operatorThread.join();

    EXPECT_EQ(arrivals.all().size(), 1u) << "STOP came before the next turn was due";
    EXPECT_LT(msBetween(pressedAt, ended), 150);
    EXPECT_EQ(ui.stopColour, UiColour::Black);
}

}  // namespace
}  // namespace pelvan::test
