/*
 * Checks the controller and slave tables cell by cell, with their tones, their tab-separated copy
 * and the number of controller rows shown. The fixture's sources() hands its addresses, statuses
 * and store to controllerTable() and slaveTable(), and publish() puts readings into the store.
 * Ages are exact because no test waits for real time: a slave's age follows steadyNow, which
 * drives the store's clock, and a controller's age follows the time passed to controllerTable().
 */
#include "views/live_tables.h"

#include "base/local_time.h"
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelvan;
using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

namespace {

// Keeps the decimal comma in force for the fixture's lifetime and then restores the separator
// found before.
struct SeparatorGuard {
    explicit SeparatorGuard(char sep) : saved(decimalSeparator()) { setDecimalSeparator(sep); }
    ~SeparatorGuard() { setDecimalSeparator(saved); }
    char saved;
};

std::bitset<kSlaveCount> slaves(std::initializer_list<int> numbers) {
    std::bitset<kSlaveCount> set;
    for (int s : numbers) set.set(static_cast<size_t>(s));
    return set;
}

std::vector<std::string> texts(const TableRow& row) {
    std::vector<std::string> out;
    for (const Cell& cell : row.cells) out.push_back(cell.text);
    return out;
}

// A plant of three controllers: .2 answers with slaves 0-2, .3 failed its last turn after
// answering once with slave 5, .4 was never polled; the gateway's store behind them.
class LiveTablesTest : public ::testing::Test {
protected:
    LiveTablesTest() {
        // Reads the member at each call, so a test moves the store's time by adding to steadyNow.
        store->clock = [this] { return steadyNow; };
        store->notePolling({PollingState::Running, 0, 0, 0, 0});
        ControllerStatus answering;
        answering.lastTurn = TurnOutcome::Answered;
        answering.lastGoodReply = kReply;
        answering.lastTurnMs = 42;
        answering.headerSlaves = slaves({0, 1, 2});
        // Must not make the controller look failed: its state comes from lastTurn, while this text
        // still fills the last-failure column.
        answering.lastFailure = "Problem z komunikacja 2";  // an earlier turn's
        answering.nextDelay = ConnectDelay::Active;
        status["127.0.0.2"] = answering;

        ControllerStatus failed;
        failed.lastTurn = TurnOutcome::Failed;
        failed.lastGoodReply = kReply - seconds(100);
        failed.lastTurnMs = 2150;
        failed.headerSlaves = slaves({5});
        failed.lastFailure = "Error conneced";
        failed.longRetryAt = kReply + seconds(30);
        status["127.0.0.3"] = failed;
    }

    // Fills the channels from index 0 on; those past the end of the list keep what they held. The
    // list must not be longer than kChannelCount.
    void publish(int s, std::initializer_list<int16_t> values) {
        int c = 0;
        for (int16_t v : values) store->measurement.valueTenths[s][c++] = v;
        store->updateRegisters(s);
    }

    // Leaves the polling field at its default, under which rows can show as live; the test of
    // stopped polling clears it in its own copy.
    PlantSources sources() const { return {addresses, status, *store}; }

    const Time kReply = std::chrono::system_clock::now() - seconds(7);
    std::vector<std::string> addresses{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    std::map<std::string, ControllerStatus> status;
    std::chrono::steady_clock::time_point steadyNow = std::chrono::steady_clock::now();  // the store's clock
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    SeparatorGuard comma{','};
};

}  // namespace

TEST_F(LiveTablesTest, ControllerRowsForAnsweringFailedAndNeverPolledControllers) {
    // Makes the first controller's age 7 s. The second last answered 100 s earlier, so its age is
    // 107.
    const Time now = kReply + seconds(7);
    const LiveTable table = controllerTable(sources(), now);
    ASSERT_EQ(table.headers.size(), kControllerHeaders.size());
    ASSERT_EQ(table.rows.size(), 3u);
    // The time of day differs from run to run, so the expected rows take it from the table and
    // only its length is checked here.
    const std::string replyTime = texts(table.rows[0])[2];
    ASSERT_EQ(replyTime.size(), 8u);  // hh:mm:ss
    struct Expected {
        std::vector<std::string> cells;
        Tone state;
    };
    const Expected expected[] = {
        {{"127.0.0.2", "odpowiada", replyTime, "7", "42 ms", "0-2",
          "brak odpowiedzi w czasie odczytu (Problem z komunikacja 2)", "opóźnienie aktywnego łączenia"},
         Tone::Good},
        {{"127.0.0.3", "błąd", texts(table.rows[1])[2], "107", "2,1 s", "5",
          "nie przyjął połączenia (Error conneced)",
          "opóźnienie pierwszego łączenia (aktywnego najpóźniej o " +
              formatTimeOfDay(kReply + seconds(30)).substr(0, 8) + ")"},
         Tone::Fault},
        {{"127.0.0.4", "nieodpytany", "—", "—", "—", "—", "—", "opóźnienie aktywnego łączenia"}, Tone::Idle},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(texts(table.rows[i]), expected[i].cells) << i;
        EXPECT_EQ(table.rows[i].cells[kControllerStateColumn].tone, expected[i].state) << i;
    }
}

// While polling does not run, no controller reads as answering and no value as fresh: the
// polled controllers say so, the one never polled stays "nieodpytany", the slaves are grey.
TEST_F(LiveTablesTest, StoppedPollingShowsNoRowAsLive) {
    // Gives slave 0 a reading, so that the test can show it is kept but turned grey.
    publish(0, {215});
    PlantSources stopped = sources();
    stopped.polling = false;
    const LiveTable controllers = controllerTable(stopped, kReply);
    const std::vector<std::pair<std::string, Tone>> states = {
        {kPollingStoppedText, Tone::Idle}, {kPollingStoppedText, Tone::Idle}, {"nieodpytany", Tone::Idle}};
    for (size_t i = 0; i < states.size(); ++i) {
        const Cell& state = controllers.rows[i].cells[kControllerStateColumn];
        EXPECT_EQ(std::make_pair(state.text, state.tone), states[i]) << i;
    }
    EXPECT_EQ(controllers.rows[1].cells[6].text, "nie przyjął połączenia (Error conneced)")
        << "the last failure stays";
    const LiveTable slaves = slaveTable(stopped);
    ASSERT_FALSE(slaves.rows.empty());
    EXPECT_EQ(slaves.rows[0].cells[kSlaveFirstChannelColumn].text, "21,5") << "the last value, greyed";
    EXPECT_EQ(slaves.rows[0].cells[kSlaveFirstChannelColumn].tone, Tone::Stale);
    // The greys read on their backgrounds.
    for (Tone tone : {Tone::Idle, Tone::Stale}) {
        // A tone without a background of its own is measured against white.
        const ToneStyle style = toneStyle(tone);
        EXPECT_GE(contrastRatio(*style.text, style.background.value_or(Rgb{0xFF, 0xFF, 0xFF})),
                  kReadableContrast);
    }
}

// Slave 5's controller failed: its row stays, grey, says it has no data, and its age grows
// from its last reading. Its neighbours of the answering controller stay live.
TEST_F(LiveTablesTest, SlaveOfADeadControllerStaysGreyedWithAGrowingAge) {
    // The reading comes first because the age counts from it, not from the moment the slave is
    // cleared.
    publish(5, {300});
    store->clearSlave(5);  // the failed turn
    for (int age : {3, 65}) {
        // Steps of 3 s and then 62 s put the clock 3 s and 65 s after slave 5's reading. Slave 0
        // is published again each time and so stays fresh.
        steadyNow += seconds(age == 3 ? 3 : 62);
        publish(0, {215});
        const LiveTable table = slaveTable(sources());
        // Rows come from the slaves the controllers announced, whether or not they have data.
        ASSERT_EQ(table.rows.size(), 4u);  // 0, 1, 2 and 5
        const TableRow& dead = table.rows[3];
        EXPECT_EQ(dead.slave, 5);
        EXPECT_TRUE(dead.noData);
        EXPECT_EQ(dead.cells[1].text, "127.0.0.3");
        EXPECT_EQ(dead.cells[kSlaveFirstChannelColumn].text, kNoDataText);
        // The no-data text stands in the first channel's cell only; the next one is blank.
        EXPECT_EQ(dead.cells[kSlaveFirstChannelColumn + 1].text, "");
        EXPECT_EQ(dead.cells[kSlaveMaxColumn].text, "—");
        EXPECT_EQ(dead.cells.back().text, std::to_string(age));
        for (const Cell& cell : dead.cells) EXPECT_EQ(cell.tone, Tone::Stale);
        EXPECT_NE(table.rows[0].cells[0].tone, Tone::Stale);
    }
    // Slave 1 was announced but never published: no data and no age, but not stale.
    const TableRow never = slaveTable(sources()).rows[1];
    EXPECT_TRUE(never.noData);
    EXPECT_EQ(never.cells.back().text, "—");
    EXPECT_EQ(never.cells[0].tone, Tone::Plain);
}

TEST_F(LiveTablesTest, ChannelsShowDegreesAndTheCodesAsWords) {
    // The three codes become a dash or words, other values degrees. One decimal is always kept
    // here, so 0 gives 0,0, where the slave line of the diagnostic views prints a bare 0.
    publish(2, {215, -3, kNoValue, kUnderRange, kOverRange, 12345, -1995, 0});
    const TableRow row = slaveTable(sources()).rows[2];
    ASSERT_EQ(row.slave, 2);
    EXPECT_FALSE(row.noData);
    const std::vector<std::string> all = texts(row);
    const std::vector<std::string> channels(all.begin() + kSlaveFirstChannelColumn,
                                            all.begin() + kSlaveFirstChannelColumn + 8);
    EXPECT_EQ(channels, (std::vector<std::string>{"21,5", "-0,3", "—", "< zakres", "> zakres", "1234,5",
                                                  "-199,5", "0,0"}));
    // The mask is in hex here, two columns after the maximum, with the maximum's channel between
    // them.
    EXPECT_EQ(all[kSlaveMaxColumn + 2], "FFFF");
    // The clock has not moved since publish(), so the age is 0.
    EXPECT_EQ(all.back(), "0");
}

// The maximum's value and channel, and only that channel's cell marked; a mask that leaves the
// hottest channel out moves the mark.
TEST_F(LiveTablesTest, TheMaximumsCellIsMarked) {
    struct Case {
        uint16_t mask;
        int channel;  // 1-based, 0: none
        const char* value;
    };
    // The values are 2, 50, 90 and 90 degrees. With all bits set the tie goes to the lower
    // channel, 3; mask 0x0003 leaves channels 1 and 2, so 50,0 at channel 2 wins; an empty mask
    // gives no maximum.
    for (const Case& c : {Case{0xFFFF, 3, "90,0"}, Case{0x0003, 2, "50,0"}, Case{0x0000, 0, "—"}}) {
        // Set before publish(), whose updateRegisters() call then works with the new mask.
        store->setMask(1, c.mask);
        publish(1, {20, 500, 900, 900});
        const TableRow row = slaveTable(sources()).rows[1];
        EXPECT_EQ(row.cells[kSlaveMaxColumn].text, c.value) << c.mask;
        EXPECT_EQ(row.cells[kSlaveMaxColumn + 1].text, c.channel ? std::to_string(c.channel) : "—") << c.mask;
        // Goes through each channel, so a second mark on the equal value in channel 4 would fail.
        for (int ch = 1; ch <= kChannelCount; ++ch) {
            const Tone tone = row.cells[static_cast<size_t>(kSlaveFirstChannelColumn + ch - 1)].tone;
            EXPECT_EQ(tone == Tone::Maximum, ch == c.channel) << c.mask << " channel " << ch;
        }
    }
}

TEST_F(LiveTablesTest, TablesCopyAsTabSeparatedLines) {
    addresses = {"127.0.0.4"};
    EXPECT_EQ(tabSeparated(controllerTable(sources(), kReply)),
              "Sterownik\tStan\tOstatnia odpowiedź\tWiek [s]\tTura\tSlave'y\tOstatni błąd\tNastępna tura\r\n"
              "127.0.0.4\tnieodpytany\t—\t—\t—\t—\t—\topóźnienie aktywnego łączenia\r\n");
    addresses = {"127.0.0.2"};
    // Sixteen rising values put the maximum in the last channel: 23,0 appears as channel 16 and
    // again as the maximum, followed by 16, FFFF and age 0.
    publish(0, {215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230});
    const std::string text = tabSeparated(slaveTable(sources()));
    const std::string header =
        "Slave\tSterownik\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t"
        "Maks.\tKanał\tMaska\tWiek [s]\r\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_NE(text.find("\r\n0\t127.0.0.2\t21,5\t21,6\t"), std::string::npos);
    // Blank cells keep their tabs, so the columns of a row without data still line up when pasted.
    EXPECT_NE(text.find("\t22,9\t23,0\t23,0\t16\tFFFF\t0\r\n1\t127.0.0.2\tbrak danych\t\t"),
              std::string::npos);
}

// The controller table grows with the list while it takes at most half the tab, then scrolls;
// it never shrinks below a row.
TEST(ControllerRowsShown, EveryRowWhileHalfTheRoomHoldsThemThenScrolls) {
    struct Case {
        int rows, room, shown;
    };
    // A header and frame of 24 px, rows of 20 px: half of 480 holds 10 rows.
    for (const Case c : {Case{0, 480, 1}, Case{1, 480, 1}, Case{6, 480, 6}, Case{10, 480, 10},
                         Case{11, 480, 10}, Case{40, 480, 10}, Case{6, 100, 1}, Case{6, 0, 1}}) {
        // Half of 480 less 24 leaves 216 px, which holds 10 whole rows of 20. Half of 100 leaves
        // 26 px, one row; a room of 0 leaves less than nothing and still gives one.
        EXPECT_EQ(controllerRowsShown(c.rows, c.room, 24, 20), c.shown) << c.rows << " rows in " << c.room;
    }
}
