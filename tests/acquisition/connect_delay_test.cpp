// Which connect time-out each turn uses: the address's own, whatever its place in the list, and
// the active-connection delay at least every 30 s for an address that does not answer.
#include "cycle_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace pelvan::test {
namespace {

using namespace std::chrono_literals;

// A link on which connecting takes `connectMs`: a shorter time-out runs out, a longer one
// connects; down for the first connect when `downAtFirst`. Turns connect on threads of their own.
void putSlowLinkBefore(CycleTest& test, const std::string& slowAddress, int connectMs, bool downAtFirst) {
    auto first = std::make_shared<std::atomic<bool>>(downAtFirst);
    test.cycle.connect = [&test, slowAddress, connectMs, first](TcpClient& client) {
        test.noteConnect(client);
        if (client.Host == slowAddress && (first->exchange(false) || client.ConnectTimeout < connectMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(client.ConnectTimeout));
            throw TcpClientError("Connect timed out.");
        }
        client.Connect();
    };
}

struct SlowLink {
    std::chrono::seconds clockStepPerTurn;
    // Turns at the slow controller with the first-connection delay, after its first turn (with
    // the active one, as every first turn after START) found the link down.
    int failedTurnsFirst;
};

void PrintTo(const SlowLink& c, std::ostream* os) { *os << c.clockStepPerTurn.count() << " s per turn"; }

class SlowLinkTest : public CycleTest, public testing::WithParamInterface<SlowLink> {};

TEST_P(SlowLinkTest, IsConnectedAgainWithinTheRetryPeriodThenPolledEveryPass) {
    controller("127.0.6.1", answering(reply(1, 20)));  // behind the slow link
    controller("127.0.6.2", answering(reply(1, 21)));
    useList({"127.0.6.1", "127.0.6.2"});
    settings.firstConnectDelay = "40";
    settings.activeConnectDelay = "500";
    putSlowLinkBefore(*this, "127.0.6.1", 200, true);
    auto now = std::chrono::steady_clock::now();
    cycle.clock = [&now] { return now; };
    ui.stopWhen = [&] {
        now += GetParam().clockStepPerTurn;
        return false;
    };
    // The slow controller fails and is dropped for the pass: two turns a pass until it answers.
    const int failed = GetParam().failedTurnsFirst;
    ui.stopAfterTurns = 2 * (1 + failed) + 2 * 3;
    cycle.run();

    std::vector<int> expected{500};
    expected.insert(expected.end(), static_cast<size_t>(failed), 40);
    expected.insert(expected.end(), 3, 500);
    EXPECT_EQ(connectTimeoutsOf("127.0.6.1"), expected);
    EXPECT_EQ(reg(20), kReadingTenths);
    const ControllerStatus& slow = cycle.controllers().at("127.0.6.1");
    EXPECT_EQ(slow.lastTurn, TurnOutcome::Answered);
    EXPECT_EQ(slow.nextDelay, ConnectDelay::Active);
    EXPECT_FALSE(slow.longRetryAt);
    EXPECT_EQ(connectTimeoutsOf("127.0.6.2"), std::vector<int>(static_cast<size_t>(1 + failed + 3), 500));
}

// A long retry is due 30 s after the first failed turn: with the slow controller visited
// every 2 x step seconds, it gets the first-connection delay until then.
INSTANTIATE_TEST_SUITE_P(Cycle, SlowLinkTest,
                         testing::Values(SlowLink{5s, 2}, SlowLink{10s, 1}, SlowLink{20s, 0}));

TEST_F(CycleTest, AnAddressThatDoesNotAnswerSaysWhenItsLongRetryIsDue) {
    unreachable("127.0.6.3");
    useList({"127.0.6.3"});
    settings.firstConnectDelay = "100";
    ui.checkBox5 = false;
    ui.stopAfterTurns = 1;
    const auto before = std::chrono::system_clock::now();
    cycle.run();
    const ControllerStatus& status = cycle.controllers().at("127.0.6.3");
    EXPECT_EQ(status.nextDelay, ConnectDelay::First);
    ASSERT_TRUE(status.longRetryAt);
    EXPECT_GE(*status.longRetryAt, before + kLongRetryPeriod - 1s);
    EXPECT_LE(*status.longRetryAt, std::chrono::system_clock::now() + kLongRetryPeriod);
}

class DroppedInMidList : public CycleTest, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(DroppedInMidList, ABlackHoleNeverHandsItsDelayToTheNextEntry) {
    controller("127.0.6.4", answering(reply(1, 30)));
    controller("127.0.6.5", answering(reply(1, 31)));
    SilentAddress blackHole("127.0.6.6", port);  // connects run into their time-out
    useList(GetParam());
    settings.firstConnectDelay = "100";
    settings.activeConnectDelay = "2000";
    // Two turns at the black hole, dropped at each; the others go on at their own pace meanwhile.
    ui.stopWhen = [&] { return connectTimeoutsOf("127.0.6.6").size() >= 2; };
    cycle.run();

    for (const char* healthy : {"127.0.6.4", "127.0.6.5"}) {
        const std::vector<int> timeouts = connectTimeoutsOf(healthy);
        EXPECT_GE(timeouts.size(), 2u) << healthy;
        EXPECT_EQ(std::count(timeouts.begin(), timeouts.end(), 2000), std::ssize(timeouts)) << healthy;
    }
    // Its first turn after START with the active delay, then its own first-connection delay.
    EXPECT_EQ(connectTimeoutsOf("127.0.6.6"), (std::vector<int>{2000, 100}));
    EXPECT_LT(cycle.controllers().at("127.0.6.6").lastTurnMs, 1000);
    EXPECT_EQ(reg(30), kReadingTenths);
    EXPECT_EQ(reg(31), kReadingTenths);
}

INSTANTIATE_TEST_SUITE_P(Cycle, DroppedInMidList,
                         testing::Values(std::vector<std::string>{"127.0.6.4", "127.0.6.6", "127.0.6.5"},
                                         std::vector<std::string>{"127.0.6.6", "127.0.6.4", "127.0.6.5"},
                                         std::vector<std::string>{"127.0.6.4", "127.0.6.5", "127.0.6.6"}));

}  // namespace
}  // namespace pelvan::test
