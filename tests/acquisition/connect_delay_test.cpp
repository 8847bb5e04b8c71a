// Which connect time-out each turn uses: the address's own, whatever its place in the list, and
// the active-connection delay at least every 30 s for an address that does not answer.
#include "cycle_fixture.h"

#include <chrono>
#include <thread>
#include <utility>

namespace pelvan::test {
namespace {

using namespace std::chrono_literals;

// Every connect the cycle makes: the address and the time-out it was given.
struct Connects {
    std::vector<std::pair<std::string, int>> made;

    // The time-outs given to `address`, in order.
    std::vector<int> of(const std::string& address) const {
        std::vector<int> timeouts;
        for (const auto& [host, timeout] : made)
            if (host == address) timeouts.push_back(timeout);
        return timeouts;
    }
};

// A link on which connecting takes `connectMs`: a shorter time-out runs out, a longer one
// connects.
void putSlowLinkBefore(AcquisitionCycle& cycle, Connects& connects, const std::string& slowAddress,
                       int connectMs) {
    cycle.connect = [&connects, slowAddress, connectMs](TcpClient& client) {
        connects.made.emplace_back(client.Host, client.ConnectTimeout);
        if (client.Host == slowAddress && client.ConnectTimeout < connectMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(client.ConnectTimeout));
            throw TcpClientError("Connect timed out.");
        }
        client.Connect();
    };
}

struct SlowLink {
    std::chrono::seconds clockStepPerTurn;
    int failedTurnsFirst;  // turns at the slow controller with the first-connection delay
};

void PrintTo(const SlowLink& c, std::ostream* os) { *os << c.clockStepPerTurn.count() << " s per turn"; }

class SlowLinkTest : public CycleTest, public testing::WithParamInterface<SlowLink> {};

TEST_P(SlowLinkTest, IsConnectedAgainWithinTheRetryPeriodThenPolledEveryPass) {
    controller("127.0.6.1", answering(reply(1, 20)));  // behind the slow link
    controller("127.0.6.2", answering(reply(1, 21)));
    useList({"127.0.6.1", "127.0.6.2"});
    settings.firstConnectDelay = "40";
    settings.activeConnectDelay = "500";
    Connects connects;
    putSlowLinkBefore(cycle, connects, "127.0.6.1", 200);
    auto now = std::chrono::steady_clock::now();
    cycle.clock = [&now] { return now; };
    ui.stopWhen = [&] {
        now += GetParam().clockStepPerTurn;
        return false;
    };
    // The slow controller fails and is dropped for the pass: two turns a pass until it answers.
    const int failed = GetParam().failedTurnsFirst;
    ui.stopAfterTurns = 2 * failed + 2 * 3;
    cycle.run();

    std::vector<int> expected(static_cast<size_t>(failed), 40);
    expected.insert(expected.end(), 3, 500);
    EXPECT_EQ(connects.of("127.0.6.1"), expected);
    EXPECT_EQ(reg(20), kReadingTenths);
    const ControllerStatus& slow = cycle.controllers().at("127.0.6.1");
    EXPECT_EQ(slow.lastTurn, TurnOutcome::Answered);
    EXPECT_EQ(slow.nextDelay, ConnectDelay::Active);
    EXPECT_FALSE(slow.longRetryAt);
    std::vector<int> healthy(static_cast<size_t>(failed + 3), 500);
    healthy[0] = 40;  // never polled before
    EXPECT_EQ(connects.of("127.0.6.2"), healthy);
}

// A long retry is due 30 s after the first failed turn: with the slow controller visited
// every 2 x step seconds, it gets the first-connection delay until then.
INSTANTIATE_TEST_SUITE_P(Cycle, SlowLinkTest,
                         testing::Values(SlowLink{5s, 3}, SlowLink{10s, 2}, SlowLink{20s, 1}));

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
    Connects connects;
    putSlowLinkBefore(cycle, connects, "", 0);
    ui.stopAfterTurns = 2 * 3;  // two passes; the black hole is dropped in each
    cycle.run();

    EXPECT_EQ(connects.of("127.0.6.4"), (std::vector<int>{100, 2000}));
    EXPECT_EQ(connects.of("127.0.6.5"), (std::vector<int>{100, 2000}));
    EXPECT_EQ(connects.of("127.0.6.6"), (std::vector<int>{100, 100}));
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
