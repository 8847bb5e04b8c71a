/*
 * Runs the polling cycle against scripted peers on loopback addresses and checks what it leaves
 * behind: registers, log lines, the address list and the delay chosen for the next connect. A test
 * first creates its peers, then sets the list, the settings and the hooks of `ui`, and then calls
 * `cycle.run()`, which blocks until a stop condition or an error ends polling. Peer scripts run on
 * other threads meanwhile, so what they share with the test body is atomic, locked or handed over
 * by a promise. The turn count and the log carry over from one run to the next within a test, so a
 * second run needs a higher turn limit and its counts include the first run's lines.
 */
#include "cycle_fixture.h"

#include "net/socket_calls.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <mutex>

namespace pelvan::test {
namespace {

// Followed by each slave number and ", ", the last one included: slaves 1 and 3 give the prefix
// and "1, 3, ". With no slave delivered, the text is the prefix alone.
constexpr const char* kPrefix = "AKTYWNE SLAVE'y: ";

// A controller script that notes the order in which controllers are connected.
struct ConnectionOrder {
    // Guards `addresses`, because the scripts of several peers append to it from their own
    // threads.
    std::mutex mutex;
    std::vector<std::string> addresses;

    // Wraps a script without changing what it does on the connection. The returned script keeps a
    // pointer to this object, which must therefore outlive the connections it serves; the address
    // and the inner script are copied in.
    LoopbackPeer::Script noting(const std::string& address, LoopbackPeer::Script script) {
        return [this, address, script](Socket fd) {
            {
                // Held for the append only. Keeping it while the inner script runs would make the
                // other peers wait for this connection to end.
                std::lock_guard lock(mutex);
                addresses.push_back(address);
            }
            script(fd);
        };
    }
};

// Builds the expected log line of a slave whose 16 channels are equal. The number is written in
// tenths with no decimal point, after two spaces: 494 gives "WART 25" and then "  494" sixteen
// times.
std::string valueLine(int tenths) {
    std::string line = "WART 25";
    for (int c = 0; c < 16; ++c) line += "  " + std::to_string(tenths);
    return line;
}

using AcquisitionCycleTest = CycleTest;

// Six turns over three addresses make two passes. `reply(n, s)` reports n slaves counting from s,
// so the three controllers deliver 1 and 2, then 3, then 5 and 6, which leaves slave 4 as the gap
// that must keep the no-value sentinel.
TEST_F(AcquisitionCycleTest, PollsTheListInOrderOneConnectionPerTurn) {
    ConnectionOrder order;
    auto& a = controller("127.0.2.1", order.noting("127.0.2.1", answering(reply(2, 1))));
    auto& b = controller("127.0.2.2", order.noting("127.0.2.2", answering(reply(1, 3))));
    auto& c = controller("127.0.2.3", order.noting("127.0.2.3", answering(reply(2, 5))));
    useList({"127.0.2.1", "127.0.2.2", "127.0.2.3"});
    ui.stopAfterTurns = 6;

    cycle.run();

    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.stopColour, UiColour::Black);
    EXPECT_FALSE(cycle.running());
    // Expects both connections of each peer to have finished before `order.addresses` is read
    // below without its mutex.
    for (auto* peer : {&a, &b, &c}) {
        ASSERT_TRUE(peer->waitForConnections(2));
        EXPECT_EQ(peer->finishedConnections(), 2);
    }
    EXPECT_EQ(order.addresses, (std::vector<std::string>{"127.0.2.1", "127.0.2.2", "127.0.2.3", "127.0.2.1",
                                                         "127.0.2.2", "127.0.2.3"}));
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kPrefix) + "1, 2, 3, 5, 6, ");
    for (int slave : {1, 2, 3, 5, 6}) {
        for (int channel = 0; channel < 16; ++channel) EXPECT_EQ(reg(slave, channel), kReadingTenths);
    }
    EXPECT_EQ(reg(4), kNoValue);  // reported by no controller
    EXPECT_EQ(nextDelay("127.0.2.1"), ConnectDelay::Active);
    EXPECT_EQ(nextDelay("127.0.2.3"), ConnectDelay::Active);
    EXPECT_EQ(ui.label5, UiColour::Red);
    EXPECT_EQ(count("IdTCPClient1Connected"), 6u);
    EXPECT_EQ(count("IdTCPClient1Disconnected"), 6u);
}

TEST_F(AcquisitionCycleTest, RequestIsStartFollowedByTwoLineEnds) {
    // Carries the received bytes from the peer's thread to the test. It can be fulfilled only
    // once, which the limit of one turn respects. Waiting on the future also lasts until the cycle
    // has closed the connection, so a second request sent after the reply would show up in the
    // comparison.
    std::promise<std::string> received;
    controller("127.0.2.4", [&](Socket fd) {
        std::string bytes = readUntil(fd, kRequest);
        sendAll(fd, reply(1, 7));
        bytes += waitForClose(fd);  // anything more, up to the close
        received.set_value(bytes);
    });
    useList({"127.0.2.4"});
    ui.stopAfterTurns = 1;
    cycle.run();
    EXPECT_EQ(received.get_future().get(), "START\r\n\r\n");
}

// The peer answers the first request with a line that is no header, the second with an empty line
// and another such line, and the third with the real reply. Three requests in total mean that the
// empty line costs no request of its own. None of the rejected text reaches the log, and no
// failure is reported.
TEST_F(AcquisitionCycleTest, LinesBeforeTheHeaderAreAnsweredWithAFreshRequest) {
    std::atomic<int> requests = 0;
    controller("127.0.2.5", [&](Socket fd) {
        // `readUntil` gives an empty string once no further request arrives, which ends the script
        // when the cycle closes the connection.
        while (!readUntil(fd, kRequest).empty()) {
            const int k = ++requests;
            if (!sendAll(fd, k == 1 ? "hello\r\n" : k == 2 ? "\r\n  not yet\r\n" : reply(1, 5))) return;
        }
    });
    useList({"127.0.2.5"});
    ui.stopAfterTurns = 1;
    cycle.run();

    EXPECT_EQ(requests, 3);
    EXPECT_EQ(reg(5), kReadingTenths);
    const auto all = lines();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const std::string& l) {
        return l.find("hello") != std::string::npos || l.find("Problem") != std::string::npos;
    }));
}

// Parameterised by the number of empty lines sent ahead of a valid reply.
class EmptyLinesBeforeHeader : public CycleTest, public testing::WithParamInterface<int> {};

// Tries both sides of the limit. With 28 empty lines the header is still found and slave 5 gets
// its reading; with 29 the same reply goes unused, the turn counts as failed, and the next connect
// takes the first-connection delay.
TEST_P(EmptyLinesBeforeHeader, TwentyEightAreSkippedTwentyNineFailTheRead) {
    const int empty = GetParam();
    std::string emptyLines;
    for (int i = 0; i < empty; ++i) emptyLines += "\r\n";
    controller("127.0.2.6", answering(emptyLines + reply(1, 5)));
    useList({"127.0.2.6"});
    ui.stopAfterTurns = 1;
    cycle.run();

    const bool fails = empty >= 29;
    EXPECT_EQ(has("Problem z komunikacja 2"), fails);
    // The failed read sets a flag of the pass: the record is decoded to the no-value sentinel.
    EXPECT_EQ(reg(5), fails ? kNoValue : kReadingTenths);
    EXPECT_EQ(nextDelay("127.0.2.6"), fails ? ConnectDelay::First : ConnectDelay::Active);
}

INSTANTIATE_TEST_SUITE_P(Limit, EmptyLinesBeforeHeader, testing::Values(28, 29));

// The peer sends a record line although its header announces none. That line must stay unread:
// slave 5 is not marked present, its record text stays empty, and after the header the log goes
// straight on to disconnecting. A header with zero records still counts as an answer, so the
// address keeps the active delay.
TEST_F(AcquisitionCycleTest, HeaderAnnouncingNoRecordsReadsNone) {
    controller("127.0.2.7", answering(header(0, 1, 5) + "\r\n" + vRecord() + "\r\n"));
    useList({"127.0.2.7"});
    // Makes the log start afresh in this turn, so the time stamp and the header can be checked at
    // fixed positions 0 and 1.
    ui.checkBox4 = false;
    ui.stopAfterTurns = 1;
    cycle.run();

    const auto all = lines();
    ASSERT_GE(all.size(), 2u);
    EXPECT_TRUE(isTimeStamp(all[0]));
    EXPECT_EQ(all[1], "R 01'C;5;");
    EXPECT_EQ(all[2], "IdTCPClient1SocketAllocated Disconnecting.");
    EXPECT_EQ(store->measurement.slavePresent[5], 0);
    EXPECT_EQ(store->measurement.slaveRecords[5].recordText, "");
    EXPECT_EQ(cycle.activeSlavesText(), kPrefix);
    EXPECT_EQ(nextDelay("127.0.2.7"), ConnectDelay::Active);
}

TEST_F(AcquisitionCycleTest, FailureStaysWithItsController) {
    // The script outlives this body on the peer's thread: it owns what it uses.
    auto connections = std::make_shared<std::atomic<int>>(0);
    // The counter is shared between the copies of this script and lasts across both runs: the
    // silent connection belongs to the first run, the answered one to the second.
    controller("127.0.2.8", [connections, answerLater = answering(reply(1, 1))](Socket fd) {
        if (++*connections == 1) {
            waitForClose(fd);  // accepts and reads, never answers
        } else {
            answerLater(fd);
        }
    });
    controller("127.0.2.9", answering(reply(2, 10)));
    useList({"127.0.2.8", "127.0.2.9"});
    // Bounds the wait for the silent peer to 300 ms, which keeps the test short.
    settings.readDelay = "300";

    ui.stopAfterTurns = 2;  // one pass
    cycle.run();
    EXPECT_EQ(count("Problem z komunikacja 2"), 1u);
    // The turn ended there: no repeated request, no header of another controller.
    EXPECT_EQ(count("Problem z komunikacja 3"), 0u);
    EXPECT_EQ(count("Problem z komunikacja 6"), 0u);
    EXPECT_EQ(reg(10), kReadingTenths);
    EXPECT_EQ(reg(11, 15), kReadingTenths);
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kPrefix) + "10, 11, ");
    EXPECT_EQ(nextDelay("127.0.2.8"), ConnectDelay::First);
    EXPECT_EQ(nextDelay("127.0.2.9"), ConnectDelay::Active);  // its own turn went well

    // The turn count goes on from the first run, so a limit of 4 allows two more turns, one for
    // each address.
    ui.stopAfterTurns = 4;  // START again: one more pass, with the first controller answering
    cycle.run();
    EXPECT_EQ(reg(1), kReadingTenths);
    EXPECT_EQ(reg(10), kReadingTenths);
    EXPECT_EQ(nextDelay("127.0.2.8"), ConnectDelay::Active);
}

// Guards against state leaking from one turn into the next. The first controller's header
// announces slaves 5 and 6; if it were still in force when the second stays silent, the cycle
// would try to read records for them, and "Rek. 5" or failure 4 would be logged once too often.
TEST_F(AcquisitionCycleTest, FirstReadTimingOutReadsNoRecord) {
    controller("127.0.3.1", answering(reply(2, 5)));
    controller("127.0.3.2", waitForClose);  // never answers
    useList({"127.0.3.1", "127.0.3.2"});
    settings.readDelay = "300";
    ui.checkBox5 = false;  // no end-of-pass publication: the registers show the last decode
    ui.stopAfterTurns = 2;
    cycle.run();

    EXPECT_EQ(count("Problem z komunikacja 2"), 1u);
    EXPECT_EQ(count("Problem z komunikacja 4"), 0u);
    EXPECT_EQ(count("Rek. 5 " + vRecord()), 1u);  // the first controller's header is not reused
    EXPECT_EQ(reg(5), kReadingTenths);
    EXPECT_EQ(reg(6), kReadingTenths);
}

// The first turn fills slaves 40 to 42, so the second has old values to get rid of. In that turn
// only slave 40 arrives, with a warmer record; 41 and 42 must lose both their readings and their
// maxima instead of showing the values of the turn before.
TEST_F(AcquisitionCycleTest, ARecordThatFailsEndsTheTurnAndItsSlavesReadNoValue) {
    auto connections = std::make_shared<std::atomic<int>>(0);
    controller("127.0.3.3", [connections](Socket fd) {
        if (readUntil(fd, kRequest).empty()) return;
        // First the whole reply; then three records announced, one sent, and silence.
        if (++*connections == 1) {
            sendAll(fd, reply(3, 40));
        } else {
            sendAll(fd, header(3, 1, 40) + "\r\n" + vRecord("0100") + "\r\n");
        }
        // Keeps the connection open after the last byte, so the cycle meets silence and has to run
        // into its read delay, where a closed connection would end the read early.
        waitForClose(fd);
    });
    useList({"127.0.3.3"});
    settings.readDelay = "300";
    ui.checkBox5 = false;
    // Filled at each stop check with the time since the check before it. For two turns, entry 0 is
    // the time up to the first turn, entry 1 the complete turn and entry 2 the failing one. Two
    // records are missing, so waiting for each of them would take at least 600 ms.
    std::vector<int64_t> turnMs;
    auto turnStart = std::chrono::steady_clock::now();
    ui.stopWhen = [&] {
        const auto now = std::chrono::steady_clock::now();
        turnMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - turnStart).count());
        turnStart = now;
        return false;
    };
    ui.stopAfterTurns = 2;
    cycle.run();

    EXPECT_EQ(count("Problem z komunikacja 4"), 1u);  // no further line is read
    EXPECT_GT(reg(40), kReadingTenths);               // delivered in the second turn: fresh
    for (int slave : {41, 42}) {
        EXPECT_EQ(reg(slave), kNoValue) << slave;
        EXPECT_EQ(reg(slave, 15), kNoValue) << slave;
        EXPECT_EQ(store->readUnit(slave).maxTenths, kInitialMaxTenths) << slave;
        EXPECT_EQ(store->readUnit(slave).maxChannel, kInitialMaxChannel) << slave;
    }
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kPrefix) + "40, ");  // what was delivered
    ASSERT_EQ(turnMs.size(), 3u);  // before each turn, and the check that stopped the cycle
    EXPECT_GE(turnMs[2], 300);
    EXPECT_LT(turnMs[2], 2 * 300);  // one read delay for the turn, not one per missing record
}

// An unreachable address leaves the working list only for the rest of its pass. Turn 2 drops the
// middle entry, the third address moves from position 2 to 1 and is polled in turn 3, and the list
// is whole again for the next pass.
TEST_F(AcquisitionCycleTest, AutomaticListDropsUnreachableAndRereadBringsItBack) {
    auto& a = controller("127.0.3.3", answering(reply(1, 1)));
    unreachable("127.0.3.4");
    auto& c = controller("127.0.3.5", answering(reply(1, 3)));
    useList({"127.0.3.3", "127.0.3.4", "127.0.3.5"});

    ui.stopAfterTurns = 3;  // the unreachable address is dropped; the third moves up
    cycle.run();
    EXPECT_EQ(count("127.0.3.4  <-- usuń z listy."), 1u);
    EXPECT_EQ(count("Error conneced"), 1u);
    ASSERT_TRUE(c.waitForConnections(1));
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kPrefix) + "1, 3, ");
    EXPECT_EQ(nextDelay("127.0.3.5"), ConnectDelay::Active);  // polled at position 1
    EXPECT_EQ(nextDelay("127.0.3.4"), ConnectDelay::First);
    EXPECT_EQ(addresses.items(), listFile);  // re-read at the end of the pass

    // Counts on from the first three turns, so this run makes one more full pass and the drop is
    // logged a second time.
    ui.stopAfterTurns = 6;
    cycle.run();
    EXPECT_EQ(count("127.0.3.4  <-- usuń z listy."), 2u);  // tried again in the next pass
    ASSERT_TRUE(a.waitForConnections(2));
    ASSERT_TRUE(c.waitForConnections(2));
    EXPECT_EQ(addresses.items(), listFile);
}

// Here the pass finishes because its last entry is removed, not because an entry was polled. The
// work done at the end of a pass must happen on this path as well: clearing slaves that nobody
// reported, publishing the text of active slaves and reading the list again.
TEST_F(AcquisitionCycleTest, DroppingTheLastAddressEndsThePassByRemoval) {
    controller("127.0.3.6", answering(reply(1, 1)));
    unreachable("127.0.3.7");
    useList({"127.0.3.6", "127.0.3.7"});
    // Slave 50 was read before; no controller reports it now.
    for (auto& v : store->measurement.valueTenths[50]) v = 123;
    // Publishes the seeded 123s to the registers, so that `kNoValue` after the run proves they
    // were cleared and not merely never set.
    store->updateRegisters(50);

    ui.stopAfterTurns = 2;
    cycle.run();

    EXPECT_EQ(reg(50), kNoValue);
    EXPECT_EQ(store->readUnit(50).maxTenths, kInitialMaxTenths);
    EXPECT_EQ(reg(1), kReadingTenths);  // read in this pass: kept
    // The presence mark is reset at the end of the pass while the reading stays in the registers;
    // the next pass collects its marks anew.
    EXPECT_EQ(store->measurement.slavePresent[1], 0);
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kPrefix) + "1, ");
    cycle.run();  // the next pass ends by removal too: the text does not accumulate
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kPrefix) + "1, ");
    EXPECT_EQ(addresses.items(), listFile);
}

// With CheckBox5 unchecked an unreachable address stays in the list and is tried again at its
// own pace, while the addresses after it are polled as ever.
TEST_F(AcquisitionCycleTest, WithoutAutomaticListAnUnreachableAddressIsTriedAgainAndHoldsNobody) {
    auto& a = controller("127.0.3.8", answering(reply(1, 1)));
    unreachable("127.0.3.9");
    auto& c = controller("127.0.4.1", answering(reply(1, 3)));
    useList({"127.0.3.8", "127.0.3.9", "127.0.4.1"});
    ui.checkBox5 = false;
    settings.firstConnectDelay = "100";
    ui.stopAfterTurns = 6;
    // Taken before the run to show that two passes with a failing entry leave the list unchanged,
    // beyond merely having the same size.
    const uint64_t listVersion = addresses.version();
    cycle.run();

    ASSERT_TRUE(a.waitForConnections(2));
    ASSERT_TRUE(c.waitForConnections(2));
    EXPECT_EQ(count("Error conneced"), 2u);
    // The first turn after START uses the active delay, 2000 ms here; having failed, the address
    // gets the 100 ms set above for its second turn.
    EXPECT_EQ(connectTimeoutsOf("127.0.3.9"), (std::vector<int>{2000, 100}));
    EXPECT_EQ(reg(3), kReadingTenths);
    EXPECT_EQ(cycle.lastPass().passes, 2);
    EXPECT_EQ(addresses.items().size(), 3u);
    EXPECT_EQ(addresses.version(), listVersion);
    EXPECT_EQ(nextDelay("127.0.3.9"), ConnectDelay::First);
    const auto all = lines();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                             [](const std::string& l) { return l.find("usuń") != std::string::npos; }));
}

// The hook asks for a stop while the cycle is at work. Both records must still be read and
// published, slave 6 being the later of the two, and no second turn may begin. The stop colour is
// green until polling has really ended, then black.
TEST_F(AcquisitionCycleTest, StopDuringATurnLetsItFinish) {
    auto& a = controller("127.0.4.2", answering(reply(2, 5)));
    useList({"127.0.4.2"});
    ui.onProcessEvents = [&] {
        ui.stop = true;
        EXPECT_EQ(ui.stopColour, UiColour::Green);
    };
    cycle.run();

    EXPECT_EQ(ui.turns, 1);
    EXPECT_TRUE(has("Rek. 6 " + vRecord()));
    EXPECT_EQ(reg(6), kReadingTenths);
    EXPECT_TRUE(a.waitForConnections(1));
    EXPECT_EQ(ui.stopColour, UiColour::Black);
}

// Three runs on one log. In the first, only the second turn's lines remain.
// "IdTCPClient1Connected" is not among the seven, so the clearing comes after the connection is
// reported and before the time stamp.
TEST_F(AcquisitionCycleTest, LogOfOneTurnAndItsClearing) {
    controller("127.0.4.3", answering(reply(1, 1)));
    controller("127.0.4.4", answering(reply(1, 2)));
    useList({"127.0.4.3", "127.0.4.4"});
    ui.checkBox4 = false;  // each turn that reached a controller starts the log afresh
    ui.stopAfterTurns = 2;
    cycle.run();

    auto all = lines();
    ASSERT_EQ(all.size(), 7u);
    EXPECT_TRUE(isTimeStamp(all[0]));
    all.erase(all.begin());
    EXPECT_EQ(all, (std::vector<std::string>{"R 11'C;2;", "Rek. 2 " + vRecord(), valueLine(494),
                                             "IdTCPClient1SocketAllocated Disconnecting.",
                                             "IdTCPClient1Disconnected",
                                             "IdTCPClient1SocketAllocated Disconnected."}));

    log.clear();
    ui.checkBox4 = true;
    // Turns 3 and 4. With CheckBox4 checked the second of them no longer wipes the first, so both
    // headers are found.
    ui.stopAfterTurns = 4;
    cycle.run();
    EXPECT_TRUE(has("R 11'C;1;"));
    EXPECT_TRUE(has("R 11'C;2;"));
    EXPECT_EQ(count("IdTCPClient1Connected"), 2u);

    log.clear();
    ui.checkBox3 = false;  // nothing is logged, and nothing of the cycle's failures either
    // No peer is created for the second address, so its turn fails to connect and would add
    // failure lines if CheckBox3 did not hold them back.
    useList({"127.0.4.3", "127.0.4.5"});
    ui.stopAfterTurns = 6;
    cycle.run();
    EXPECT_TRUE(lines().empty());
}

// The header announces two records of two lines each, starting at slave 5. The first record ends
// its lines with CR LF and the second with a bare LF, and the last line has spaces around it; the
// stored texts must come out free of line ends and outer spaces.
TEST_F(AcquisitionCycleTest, TheTwoLineRecordsOfAHeader) {
    controller("127.0.4.6", answering(header(2, 2, 5) + "\r\n" + vRecord() + "\r\nsecond 5\r\n" +
                                      vRecord("0100") + "\n  second 6  \n"));
    useList({"127.0.4.6"});
    ui.checkBox5 = false;
    ui.stopAfterTurns = 1;
    cycle.run();

    const auto& records = store->measurement.slaveRecords;
    EXPECT_EQ(records[5].recordText, vRecord());
    EXPECT_EQ(records[5].recordText2, "second 5");
    EXPECT_EQ(records[6].recordText, vRecord("0100"));
    EXPECT_EQ(records[6].recordText2, "second 6");
    EXPECT_EQ(reg(5), kReadingTenths);
    EXPECT_GT(reg(6), kReadingTenths);
    const auto all = lines();
    // Finds the record by its text because its position depends on the lines before it. The second
    // line of a record is logged directly after the first.
    const auto rek6 = std::find(all.begin(), all.end(), "Rek. 6 " + vRecord("0100"));
    ASSERT_NE(rek6, all.end());
    EXPECT_EQ(*(rek6 + 1), "second 6");
}

// Calls `run()` from inside a running cycle. The inner call has to return before it touches any
// state: two turns and a single unchecking of the stop button show that it neither polled nor
// reset anything.
TEST_F(AcquisitionCycleTest, StartWhileRunningIsIgnored) {
    controller("127.0.4.7", answering(reply(1, 1)));
    useList({"127.0.4.7"});
    ui.stopAfterTurns = 2;
    int nested = 0;
    ui.onProcessEvents = [&] {
        EXPECT_TRUE(cycle.running());
        ++nested;
        cycle.run();  // returns at once
    };
    cycle.run();
    EXPECT_GT(nested, 0);
    EXPECT_EQ(ui.uncheckStopCalls, 1);
    EXPECT_EQ(ui.turns, 2);
    EXPECT_FALSE(cycle.running());
}

// "Połącz." and "Rozłącz." have a client of their own: pressed during a turn, they leave the
// turn's connection alone.
TEST_F(AcquisitionCycleTest, ManualButtonsDuringATurnLeaveItsConnectionAlone) {
    controller("127.0.4.8", answering(reply(2, 5)));
    useList({"127.0.4.8"});
    ui.stopAfterTurns = 1;
    int presses = 0;
    ui.onProcessEvents = [&] {
        // Presses the buttons once, and only while a turn is in progress; between turns there
        // would be no connection to disturb.
        if (cycle.turnsInProgress().empty() || presses > 0) return;
        connectByHand(client, log, ui, "127.0.4.8", settings.controllerPort);
        disconnectByHand(client, ui);
        ++presses;
    };
    cycle.run();
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(count("Problem z komunikacja 4"), 0u);
    EXPECT_EQ(reg(5), kReadingTenths);
    EXPECT_EQ(reg(6), kReadingTenths);
}

// An empty list and a list holding one empty entry both give a turn with no address to dial. It is
// handled like a failed connect, followed by a rest, so the cycle does not spin. The removal line
// starts with its two spaces because the address before them is empty.
TEST_F(AcquisitionCycleTest, EmptyListOrEntryCountsAsUnreachable) {
    useList({});
    settings.controllerPort = "3999";  // never dialled: there is no address
    settings.firstConnectDelay = "100";
    ui.stopAfterTurns = 3;
    cycle.run();
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(count("Error conneced"), 3u);
    EXPECT_EQ(count("  <-- usuń z listy."), 3u);
    EXPECT_GE(ui.restSlices, 3 * 2);  // 100 ms of rest after each turn, in slices of 50 ms

    ui.checkBox5 = false;
    useList({""});
    ui.stopAfterTurns = 6;
    cycle.run();
    EXPECT_EQ(count("Error conneced"), 6u);
    EXPECT_EQ(addresses.items().size(), 1u);
}

TEST_F(AcquisitionCycleTest, AnAddressKeepsItsDelayAtEveryPositionOfALongList) {
    // Beyond the 256 positions a table by position would hold; a controller each (127.0.20.1 to
    // 127.0.21.50), as the same address at every position would wait for its own pace each turn.
    // Every other one answers once and then refuses.
    constexpr int kPositions = 300;
    std::vector<std::string> list;
    for (int i = 0; i < kPositions; ++i) {
        list.push_back("127.0." + std::to_string(20 + i / 250) + "." + std::to_string(1 + i % 250));
        if (i % 2 == 0) {
            controller(list.back(), answering(reply(1, 1)));
        } else {
            // One counter per controller, held by shared pointer so that it outlives this loop and
            // copies of the script count together.
            auto turns = std::make_shared<std::atomic<int>>(0);
            controller(list.back(), [turns, answer = answering(reply(1, 1))](Socket fd) {
                if (++*turns == 1) answer(fd);
            });
        }
    }
    useList(list);
    settings.readDelay = "300";
    ui.checkBox5 = false;
    ui.checkBox3 = false;
    // Three turns per address: the first after START, one whose outcome differs between even and
    // odd positions, and one whose delay shows that outcome.
    ui.stopAfterTurns = 3 * kPositions;
    cycle.run();

    // Each first turn after START uses the active-connection delay; after a turn that answered
    // the active one again, after one that failed the first one, at any position.
    for (int i = 0; i < kPositions; ++i) {
        const std::vector<int> timeouts = connectTimeoutsOf(list[static_cast<size_t>(i)]);
        // The comparison below takes the first three entries, so fewer than three must end the
        // test here.
        ASSERT_GE(timeouts.size(), 3u) << list[static_cast<size_t>(i)];
        // An odd position answers its first turn, keeps 2000 ms for the second, fails that one and
        // gets 1000 ms for the third. An even position answers throughout and stays at 2000 ms.
        const std::vector<int> expected =
            i % 2 == 0 ? std::vector<int>{2000, 2000, 2000} : std::vector<int>{2000, 2000, 1000};
        EXPECT_EQ(std::vector<int>(timeouts.begin(), timeouts.begin() + 3), expected)
            << list[static_cast<size_t>(i)];
    }
    EXPECT_EQ(cycle.activeSlavesText(), std::string(kPrefix) + "1, ");  // each slave once
}

}  // namespace
}  // namespace pelvan::test

namespace pelvan::test {
namespace {

// Errors the cycle does not handle at START: the standard error message, and no turn.
struct UnhandledCase {
    const char* name;
    std::function<void(CycleTest&)> setUp;
    std::string errorPart;  // found in the reported text
};

// Found by the test framework through the argument's namespace; failures then name the case
// instead of dumping the bytes of the struct.
void PrintTo(const UnhandledCase& c, std::ostream* os) { *os << c.name; }

class UnhandledErrors : public CycleTest, public testing::WithParamInterface<UnhandledCase> {};

TEST_P(UnhandledErrors, EndTheCycleWithTheStandardErrorMessage) {
    const UnhandledCase& c = GetParam();
    auto& a = controller("127.0.5.9", answering(reply(1, 1)));
    useList({"127.0.5.9"});
    ui.stopAfterTurns = 3;
    // Applied after the list and the turn limit are in place and before START, so a case spoils
    // exactly one thing in an otherwise working setup.
    c.setUp(*this);
    cycle.run();

    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find(c.errorPart), std::string::npos) << ui.errors[0];
    EXPECT_EQ(ui.stopColour, UiColour::Black) << "polling has ended, as after a normal stop";
    EXPECT_FALSE(cycle.running());
    EXPECT_EQ(ui.turns, 0) << "refused before its first turn";
    EXPECT_EQ(store->polling().state, PollingState::EndedOnError) << "as the gateway's register 8193 says";
    EXPECT_EQ(a.finishedConnections(), 0);
}

// Covers text that is no number, a number with text after it, a port above 65535, delays of zero
// or less, and files that are missing or do not convert. The expected part quotes the offending
// value; bytes that cannot be printed appear in it as escapes such as \x01.
INSTANTIATE_TEST_SUITE_P(
    Cycle, UnhandledErrors,
    testing::Values(
        UnhandledCase{"FirstDelay", [](CycleTest& test) { test.settings.firstConnectDelay = "abc"; }, "abc"},
        UnhandledCase{"ReadDelay", [](CycleTest& test) { test.settings.readDelay = "5 s"; }, "5 s"},
        UnhandledCase{"PortOutOfRange", [](CycleTest& test) { test.settings.controllerPort = "70000"; },
                      "70000"},
        UnhandledCase{
            "ListFileMissingAtStart", [](CycleTest& test) { test.removeListFile(); },
            "Nie można wczytać listy adresów sterowników, więc odpytywanie nie ruszyło: Cannot open file"},
        UnhandledCase{"ReadDelayZero", [](CycleTest& test) { test.settings.readDelay = "0"; },
                      "„Opóźnienie czytania pomiaru.”: „0” to za mało"},
        UnhandledCase{"FirstDelayNegative", [](CycleTest& test) { test.settings.firstConnectDelay = "-5"; },
                      "„Opóźnienie pierwszego łączenia.”: „-5” to za mało"},
        UnhandledCase{"ActiveDelayBinary",
                      [](CycleTest& test) { test.settings.activeConnectDelay = std::string("2\x01\xff", 3); },
                      "„Opóźnienie aktywnego łączenia.”: „2\\x01\\xFF” nie jest liczbą całkowitą"},
        UnhandledCase{"SlaveConfigurationDoesNotConvert",
                      [](CycleTest&) { std::ofstream(kSlaveConfigurationFile) << "slave x\r\n"; }, "x"}),
    [](const testing::TestParamInfo<UnhandledCase>& paramInfo) { return paramInfo.param.name; });

// Unlike a list file missing at START, which refuses to poll, one lost later costs only an error
// message. The list has one address, so every turn ends a pass and tries to read the file again:
// three turns, three messages.
TEST_F(AcquisitionCycleTest, ListFileLostDuringARunKeepsTheListAndGoesOn) {
    auto& a = controller("127.0.5.7", answering(reply(1, 1)));
    useList({"127.0.5.7"});
    ui.onProcessEvents = [this] { removeListFile(); };  // removed once polling began
    ui.stopAfterTurns = 3;
    cycle.run();

    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.turns, 3);
    EXPECT_TRUE(a.waitForConnections(3));
    EXPECT_EQ(addresses.items(), listFile);
    ASSERT_EQ(ui.stderrErrors.size(), 3u);  // at each end of a pass
    EXPECT_NE(ui.stderrErrors[0].find("PelvanIPall.txt"), std::string::npos);
    EXPECT_EQ(count(ui.stderrErrors[0]), 3u);  // in the log too, whatever CheckBox3 says
    EXPECT_EQ(ui.stopColour, UiColour::Black);
}

// A typo in a setting field while polling runs: the polling goes on with the field's last valid
// value, says so, and takes the field's value again once it is valid.
TEST_F(AcquisitionCycleTest, ATypoWhilePollingKeepsPollingWithTheLastValidValue) {
    // One field to spoil during a run and what is expected of it. `field` points to a member of
    // the settings, so a single loop can serve all four.
    struct Case {
        std::string Parameters::*field;
        const char* typo;
        // Null for the port, whose notice ends with the configured port number and is put together
        // from the saved value further down.
        const char* notice;
        std::function<int()> inForce;  // what the client was given at the last turn; null: not seen there
        // Null where the field keeps its typo until the run is over; the port must not move away
        // from the one the peer listens on.
        const char* mended;
        int mendedValue;
    };
    // Two of the typos begin with a valid number, 2000 in "2000x" and 39 in "39a9"; a conversion
    // that stopped at the first bad character would accept them. The first-connection delay has no
    // `inForce`, since a controller that answers every turn is never dialled with it.
    const Case cases[] = {
        {&Parameters::readDelay, "5O00",
         "Opóźnienie czytania pomiaru.: „5O00” nie jest liczbą; odpytywanie używa nadal 5000 ms.",
         [&] { return connects().back().readTimeout; }, "4000", 4000},
        {&Parameters::activeConnectDelay, "2000x",
         "Opóźnienie aktywnego łączenia.: „2000x” nie jest liczbą; odpytywanie używa nadal 2000 ms.",
         [&] { return connects().back().connectTimeout; }, "1500", 1500},
        {&Parameters::firstConnectDelay, "",
         "Opóźnienie pierwszego łączenia.: pole jest puste; odpytywanie używa nadal 1000 ms.", nullptr, "900",
         0},
        {&Parameters::controllerPort, "39a9", nullptr, [&] { return int{connects().back().port}; }, nullptr,
         0},
    };
    std::atomic<int> requests{0};
    controller("127.0.5.9", answering(reply(1, 1), &requests));
    useList({"127.0.5.9"});
    for (const Case& c : cases) {
        // A copy taken before the field is spoiled, used for the expected values and to restore
        // the field afterwards.
        const std::string valid = settings.*c.field;
        const int validValue = std::stoi(valid);
        std::vector<std::string> notices;
        int keptValue = 0;
        // The same fixture serves four runs, so the stop flag and the turn count left by the
        // previous run are cleared to give each case its six turns.
        ui.stop = false;
        ui.turns = 0;
        ui.stopAfterTurns = 6;
        // The typo goes in at turn count 2 and stays until 4. At that point the notice and the
        // value given to the newest connect are recorded, and only then is the field mended, so
        // the remaining turns show whether the new value is taken up.
        ui.stopWhen = [&] {
            if (ui.turns == 2) settings.*c.field = c.typo;
            if (ui.turns == 4) {
                notices = cycle.keptSettingNotices();
                keptValue = c.inForce ? c.inForce() : 0;
                if (c.mended) settings.*c.field = c.mended;
            }
            return false;
        };
        requests = 0;
        cycle.run();
        EXPECT_TRUE(ui.errors.empty()) << c.typo << ": " << (ui.errors.empty() ? "" : ui.errors[0]);
        EXPECT_EQ(ui.turns, 6) << c.typo;
        EXPECT_EQ(requests, 6) << c.typo << ": every turn polled the controller";
        ASSERT_EQ(notices.size(), 1u) << c.typo;
        if (c.notice) {
            EXPECT_EQ(notices[0], c.notice);
        } else {
            EXPECT_EQ(notices[0],
                      "Port sterowników (pole obok „Rozłącz.”): „39a9” nie jest liczbą; odpytywanie "
                      "używa nadal portu " +
                          valid + ".");
        }
        if (c.inForce) {
            EXPECT_EQ(keptValue, validValue) << c.typo;
        }
        // After the run the newest connect belongs to a turn made with the mended field, so
        // `inForce` now has to give the new value.
        if (c.mended && c.inForce) {
            EXPECT_EQ(c.inForce(), c.mendedValue) << c.typo;
        }
        // Restores the field, or the next case would find two notices where it asserts one.
        settings.*c.field = valid;
    }
    EXPECT_TRUE(cycle.keptSettingNotices().empty()) << "not while stopped";
}

}  // namespace
}  // namespace pelvan::test
