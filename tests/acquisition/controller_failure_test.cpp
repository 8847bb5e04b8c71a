// One controller of three fails in the ways a plant sees (falls silent, sends a header that does
// not parse, announces more records than it sends, answers after the read delay, is switched
// off). Read over Modbus as SCADA reads them: the healthy controllers' slaves keep their exact
// values pass after pass, the failed one's read "no value" with no maximum within one turn, and
// the failure costs one read delay per turn.
#include "cycle_fixture.h"
#include "base/local_time.h"
#include "modbus/modbus_server.h"
#include "support/modbus_client.h"

#include <chrono>
#include <map>
#include <memory>

namespace pelvan::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadDelayMs = 400;
constexpr int kRegisters = 19;   // 16 channels, maximum channel, maximum, mask
constexpr int kFailingTurn = 5;  // the faulty controller's second turn
constexpr int kTurns = 9;        // three passes over three controllers
const std::vector<int> kHealthySlaves = {1, 2, 20, 21};

using Registers = std::array<int16_t, kRegisters>;

Registers noValue() {
    Registers r;
    r.fill(kNoValue);
    r[16] = kInitialMaxChannel + 1;
    r[17] = kInitialMaxTenths;
    r[18] = static_cast<int16_t>(kAllChannels);
    return r;
}

Registers reading(int16_t tenths) {
    Registers r;
    r.fill(tenths);
    r[16] = 1;  // channel 1 holds the maximum among equals
    r[17] = tenths;
    r[18] = static_cast<int16_t>(kAllChannels);
    return r;
}

struct Failure {
    const char* name;
    LoopbackPeer::Script script;     // the faulty controller from its second connection on
    bool switchedOff;                // instead of a script: nothing listens any more
    std::vector<int> noValueSlaves;  // of its slaves 10..12
    const char* failureLine;         // what the controller status view shows as its last failure
    uint16_t failureCode;            // what its slaves' register 4101 serves
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

// Answers every request of its connection after `delayMs`, with warmer readings.
LoopbackPeer::Script late(int delayMs) {
    return [delayMs](int fd) {
        if (readUntil(fd, kRequest).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::string bytes = header(3, 1, 10) + "\r\n";
        for (int i = 0; i < 3; ++i) bytes += vRecord("0100") + "\r\n";
        sendAll(fd, bytes);
    };
}

class ControllerFailure : public CycleTest, public testing::WithParamInterface<Failure> {
protected:
    void SetUp() override {
        server.activate("0");
        scada = std::make_unique<ModbusClient>(server.port());
        ASSERT_TRUE(scada->connect());
    }
    // Registers 4096..4103 of `unit`, unsigned.
    std::vector<uint16_t> readBlock(int unit) {
        scada->setUnit(unit);
        const std::vector<int16_t> words = scada->read(4096, 8);
        EXPECT_EQ(words.size(), 8u) << "unit " << unit << ": " << modbus_strerror(errno);
        return {words.begin(), words.end()};
    }
    Registers readUnit(int unit) {
        scada->setUnit(unit);
        const std::vector<int16_t> words = scada->read(0, kRegisters);
        Registers r{};
        if (words.empty()) {
            ADD_FAILURE() << "reading unit " << unit << ": " << modbus_strerror(errno);
            return r;
        }
        std::copy(words.begin(), words.end(), r.begin());
        return r;
    }

    EventLog serverLog;
    ModbusFlags flags;
    ModbusServer server{*store, serverLog, flags};
    std::unique_ptr<ModbusClient> scada;  // as SCADA reads the registers
};

TEST_P(ControllerFailure, OthersStayLiveAndTheFailedOneReadsNoValueAtOnce) {
    const Failure& failure = GetParam();
    controller("127.0.9.1", answering(reply(2, 1)));
    auto connections = std::make_shared<std::atomic<int>>(0);
    controller("127.0.9.2", [connections, failing = failure.script, first = answering(reply(3, 10))](int fd) {
        if (++*connections == 1)
            first(fd);
        else
            failing(fd);
    });
    controller("127.0.9.3", answering(reply(2, 20)));
    useList({"127.0.9.1", "127.0.9.2", "127.0.9.3"});
    settings.readDelay = std::to_string(kReadDelayMs);
    ui.checkBox3 = false;

    std::map<int, Registers> beforeFailure;
    std::map<int, Registers> afterFailure;
    std::vector<uint16_t> neverReported;
    std::vector<uint16_t> gatewayWhilePolling;
    int turn = 0;
    ui.stopWhen = [&] {
        ++turn;  // the turn about to begin
        if (turn > 3) {
            for (int slave : kHealthySlaves)
                EXPECT_EQ(readUnit(slave), reading(kReadingTenths)) << "turn " << turn << ", slave " << slave;
        }
        if (turn == kFailingTurn) {
            for (int slave : {10, 11, 12}) beforeFailure[slave] = readUnit(slave);
            if (failure.switchedOff) peers[1].reset();
        }
        // Turns overlap: the first check once the failing turn has ended.
        const auto failing = cycle.controllers().find("127.0.9.2");
        if (afterFailure.empty() && turn > kFailingTurn && failing->second.failedTurns > 0) {
            for (int slave : {10, 11, 12}) afterFailure[slave] = readUnit(slave);
            neverReported = readBlock(100);
            const std::vector<int16_t> gateway = scada->read(8192, 8);
            gatewayWhilePolling.assign(gateway.begin(), gateway.end());
        }
        return false;
    };
    ui.stopAfterTurns = kTurns;
    cycle.run();

    EXPECT_TRUE(ui.errors.empty());
    for (int slave : {10, 11, 12}) EXPECT_EQ(beforeFailure[slave], reading(kReadingTenths)) << slave;
    for (int slave : failure.noValueSlaves) {
        EXPECT_EQ(afterFailure[slave], noValue()) << "one turn after the failure, slave " << slave;
        EXPECT_EQ(readUnit(slave), noValue()) << "at the end, slave " << slave;
    }

    // The controller status says which controller fails and why, with no log box checked.
    const auto& status = cycle.controllers();
    ASSERT_EQ(status.count("127.0.9.2"), 1u);
    const ControllerStatus& failed = status.at("127.0.9.2");
    EXPECT_EQ(failed.lastTurn, TurnOutcome::Failed);
    EXPECT_EQ(failed.lastFailure, failure.failureLine);
    ASSERT_TRUE(failed.lastGoodReply.has_value()) << "it answered in the first pass";
    EXPECT_TRUE(isTimeStamp(formatTimeOfDay(*failed.lastGoodReply)));
    EXPECT_EQ(failed.headerSlaves, (std::bitset<kSlaveCount>{}.set(10).set(11).set(12)));
    EXPECT_LT(failed.lastTurnMs, 2 * kReadDelayMs) << "one read delay per turn, not one per record";
    for (const char* healthy : {"127.0.9.1", "127.0.9.3"}) {
        EXPECT_EQ(status.at(healthy).lastTurn, TurnOutcome::Answered) << healthy;
        EXPECT_EQ(status.at(healthy).lastFailure, "") << healthy;
    }
    EXPECT_EQ(cycle.lastPass().answered, 2);
    EXPECT_EQ(cycle.lastPass().failed, 1);
    EXPECT_GE(cycle.lastPass().passes, 2);

    // The diagnostic registers say the same: while polling, a slave no controller reports is
    // "not reported", never read, from no controller; the gateway polls 3 addresses.
    EXPECT_EQ(neverReported, (std::vector<uint16_t>{2, 65535, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(gatewayWhilePolling.size(), 8u);
    EXPECT_EQ(gatewayWhilePolling[1], 1) << "polling runs";
    EXPECT_EQ(gatewayWhilePolling[4], 3) << "addresses";
    EXPECT_EQ(gatewayWhilePolling[6], 1) << "Modbus clients";
    // After STOP every slave says polling stopped; the failed one's block names its controller
    // (position 2), its failure point and its turns as the status view counts them.
    const std::vector<uint16_t> lost = readBlock(failure.noValueSlaves.back());
    EXPECT_EQ(lost[0], 4);
    EXPECT_EQ(lost[4], 2);
    EXPECT_EQ(lost[5], failure.failureCode);
    EXPECT_EQ(lost[6], 1);
    EXPECT_EQ(lost[6], failed.answeredTurns);
    EXPECT_EQ(lost[7], failed.failedTurns);
    EXPECT_GE(lost[7], 1);
    EXPECT_NE(lost[2] * 65536 + lost[3], 0) << "it was read once";
    const std::vector<uint16_t> healthy = readBlock(21);
    EXPECT_EQ(healthy[0], 4);
    EXPECT_LE(healthy[1], 1) << "age in seconds";
    EXPECT_EQ(healthy[4], 3);
    EXPECT_EQ(healthy[5], 0);
    EXPECT_EQ(healthy[6], status.at("127.0.9.3").answeredTurns);
    EXPECT_GE(healthy[6], 3);
    EXPECT_EQ(healthy[7], 0);
    const std::vector<int16_t> gateway = scada->read(8192, 8);
    ASSERT_EQ(gateway.size(), 8u);
    EXPECT_EQ(gateway[1], 0) << "polling stopped";
    EXPECT_EQ(gateway[2], cycle.lastPass().passes) << "passes since START";
    EXPECT_EQ(gateway[5], 2) << "answered in the last pass";
}

INSTANTIATE_TEST_SUITE_P(
    Plant, ControllerFailure,
    testing::Values(Failure{"FallsSilent", waitForClose, false, {10, 11, 12}, "Problem z komunikacja 2", 2},
                    Failure{"HeaderDoesNotParse",
                            sendingThenSilent("R 31'C;x;\r\n"),
                            false,
                            {10, 11, 12},
                            "Problem z komunikacja 6",
                            kUnparsableHeader},
                    Failure{"NoHeaderThenGone",
                            answeringThenClosing("junk\r\n"),
                            false,
                            {10, 11, 12},
                            "Problem z komunikacja 3",
                            3},
                    Failure{"AnnouncesThreeSendsOne",
                            sendingThenSilent(header(3, 1, 10) + "\r\n" + vRecord() + "\r\n"),
                            false,
                            {11, 12},
                            "Problem z komunikacja 4",
                            4},
                    Failure{"SecondLineMissing",
                            sendingThenSilent(header(3, 2, 10) + "\r\n" + vRecord() + "\r\n"),
                            false,
                            {10, 11, 12},
                            "Problem z komunikacja 5",
                            5},
                    Failure{"AnswersAfterTheReadDelay",
                            late(kReadDelayMs + 300),
                            false,
                            {10, 11, 12},
                            "Problem z komunikacja 2",
                            2},
                    Failure{
                        "SwitchedOff", nullptr, true, {10, 11, 12}, "Error conneced", kConnectionNotOpened}),
    [](const testing::TestParamInfo<Failure>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace pelvan::test
