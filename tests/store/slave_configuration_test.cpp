/*
 * Feeds calibration text to loadSlaveConfiguration and checks which table entries it changes. The
 * fixture writes the bytes to a file in a scratch directory and loads it into m; changedEntries
 * then lists what differs from the initial offsets of 0.0 and gains of 1.0. A load adds to what
 * the tables already hold, so a test that needs a clean start replaces m first. The decimal
 * separator outlives a fixture, which is why SetUp sets it and TearDown puts the former one back.
 */
#include "base/errors.h"
#include "store/measurement.h"
#include "base/number_text.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace pelvan;

namespace {

// One calibration entry that differs from its initial value.
struct Entry {
    std::string table;
    int slave;
    int channel;  // -1 for the per-slave tables
    double value;
    // Values are compared exactly: a loaded -0.4 must be the very double that the literal -0.4
    // gives.
    bool operator==(const Entry&) const = default;
};

// googletest prints entries through this operator when two lists differ.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << e.table << "[" << e.slave << "][" << e.channel << "]=" << e.value;
}

// The order is fixed: by slave, first its offset and gain, then each channel's gain before its
// offset. Expected lists follow this order and not that of the text, as in the row where sC stands
// before sB. An entry loaded with its initial value does not appear.
std::vector<Entry> changedEntries(const MEASUREMENT& m) {
    std::vector<Entry> out;
    for (int s = 0; s < kSlaveCount; ++s) {
        if (m.slaveOffset[s] != 0.0) out.push_back({"slaveOffset", s, -1, m.slaveOffset[s]});
        if (m.slaveGain[s] != 1.0) out.push_back({"slaveGain", s, -1, m.slaveGain[s]});
        for (int c = 0; c < kChannelCount; ++c) {
            if (m.channelGain[s][c] != 1.0) out.push_back({"channelGain", s, c, m.channelGain[s][c]});
            if (m.channelOffset[s][c] != 0.0) out.push_back({"channelOffset", s, c, m.channelOffset[s][c]});
        }
    }
    return out;
}

class SlaveConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        file = (dir / kSlaveConfigurationFile).string();
        savedSeparator = decimalSeparator();
        setDecimalSeparator('.');
    }
    // googletest also runs this after a failed assertion, so a comma set by one test does not
    // reach the next.
    void TearDown() override { setDecimalSeparator(savedSeparator); }
    void write(const std::string& bytes) { test::writeBytes(file, bytes); }
    // Keeps m as it is, so a second load works on the tables the first one left.
    void load(const std::string& bytes) {
        write(bytes);
        m->loadSlaveConfiguration(file);
    }

    test::ScratchDirectory dir{"conf"};
    std::string file;
    char savedSeparator = '.';
    std::unique_ptr<MEASUREMENT> m = std::make_unique<MEASUREMENT>();
};

}  // namespace

// The text counts channels from 1 and the tables from 0, so k 16 is channel 15; slave numbers are
// used as they stand. On a slave line dT goes to slaveOffset and sB to slaveGain, on other lines
// sB goes to channelGain and sC to channelOffset. Slave 0 takes channel entries, but its own dT
// and sB store nothing.
TEST_F(SlaveConfiguration, EntriesStoredByLine) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        {"slave line",
         "slave 5 dT -0.4 sB 1.02\r\n",
         {{"slaveOffset", 5, -1, -0.4}, {"slaveGain", 5, -1, 1.02}}},
        {"two spaces",
         "slave 5  dT -0.4 sB 1.02",
         {{"slaveOffset", 5, -1, -0.4}, {"slaveGain", 5, -1, 1.02}}},
        {"text around keywords", "# slave 6 ; dT\t2.5\t is fine", {{"slaveOffset", 6, -1, 2.5}}},
        {"slave alone", "slave 7", {}},
        {"channels",
         "slave 7\nk 1 sB 1.1\nk 16 sC -2",
         {{"channelGain", 7, 0, 1.1}, {"channelOffset", 7, 15, -2.0}}},
        {"line without k keeps the channel",
         "slave 3\nk 2 sB 1.5\nsC 0.3",
         {{"channelGain", 3, 1, 1.5}, {"channelOffset", 3, 1, 0.3}}},
        {"sC anywhere", "slave 3\nsC 0.3 k 4", {{"channelOffset", 3, 3, 0.3}}},
        {"sC before sB",
         "slave 3\nk 4 sC 0.3 sB 2",
         {{"channelGain", 3, 3, 2.0}, {"channelOffset", 3, 3, 0.3}}},
        {"sB must follow k", "slave 3\nsB 2 k 4", {}},
        {"slave 0 configures its channels", "slave 0 dT 1 sB 2\nk 1 sB 3", {{"channelGain", 0, 0, 3.0}}},
        {"slave 127",
         "slave 127 dT 1\nk 16 sC 4",
         {{"slaveOffset", 127, -1, 1.0}, {"channelOffset", 127, 15, 4.0}}},
        {"empty and keyword-free lines", "\n   \nhello\n\t\n", {}},
        {"keywords are case-sensitive", "Slave 5 dT 1\nK 3 SB 2 sc 4", {}},
        {"utf-8 byte-order mark", "\xEF\xBB\xBFslave 2 dT 1", {{"slaveOffset", 2, -1, 1.0}}},
        // Lines that name no place inside the tables store nothing.
        {"channel line before any slave line", "k 1 sB 2 sC 3", {}},
        {"slave 128 and above", "slave 128 dT 1 sB 2\nk 1 sB 2", {}},
        {"negative slave", "slave -5 dT 1 sB 2\nk 1 sB 2", {}},
        {"channel 0 and 17", "slave 3\nk 0 sB 2\nk 17 sC 2\nsB 5", {}},
        {"extreme channel numbers", "slave 3\nk -2147483648 sB 2\nk 2147483647 sC 2", {}},
        {"no current channel yet", "slave 3\nsB 2 sC 3", {}},
        {"channel carries over a slave line", "slave 3\nk 2\nslave 4\nsC 1", {{"channelOffset", 4, 1, 1.0}}},
    };
    for (const auto& tc : cases) {
        // New tables for each row, or entries of the row before would show up in this one.
        m = std::make_unique<MEASUREMENT>();
        load(tc.text);
        EXPECT_EQ(changedEntries(*m), tc.expected) << tc.name;
    }
}

// Only the 200 characters after a keyword count, and a value ends at the next space.
TEST_F(SlaveConfiguration, KeywordWindowAndValueEnd) {
    // With 199 blanks the 7 is character 200 after sC, the last that counts. One blank more moves
    // it out of the window, and blanks alone are no number.
    load("slave 1\nk 1 sC" + std::string(199, ' ') + "7");
    EXPECT_EQ(m->channelOffset[1][0], 7.0);
    EXPECT_THROW(load("slave 1\nk 1 sC" + std::string(200, ' ') + "7"), ConversionError);

    // The slave line's values lie within the 200 characters after "slave" (" 5 dT" and blanks).
    load("slave 5 dT" + std::string(194, ' ') + "7");
    EXPECT_EQ(m->slaveOffset[5], 7.0);
    // " 5 dT" takes 5 characters, so with 194 blanks the 7 was character 200. With 195 it lies
    // outside and dT is left without a number.
    EXPECT_THROW(load("slave 5 dT" + std::string(195, ' ') + "7"), ConversionError);

    m = std::make_unique<MEASUREMENT>();
    // Here the keyword itself lies outside, so the line counts as "slave 5" alone: no entry, but
    // no error either.
    load("slave 5" + std::string(200, ' ') + "dT 7");  // beyond the text read after "slave"
    EXPECT_TRUE(changedEntries(*m).empty());

    m = std::make_unique<MEASUREMENT>();
    load("slave 5 dT\t-0.25 sB 3\x01 ");
    EXPECT_EQ(changedEntries(*m),
              (std::vector<Entry>{{"slaveOffset", 5, -1, -0.25}, {"slaveGain", 5, -1, 3.0}}));

    m = std::make_unique<MEASUREMENT>();
    // The value text runs on to the next space and is "-0.25", a tab and "sB", which does not
    // convert.
    EXPECT_THROW(load("slave 5 dT -0.25\tsB 3"), ConversionError);  // a tab does not end a value
}

TEST_F(SlaveConfiguration, RegionalDecimalSeparator) {
    EXPECT_THROW(load("slave 5 dT 0,5"), ConversionError);
    // The setting governs the loads that follow: the comma is now accepted and the point refused.
    setDecimalSeparator(',');
    m = std::make_unique<MEASUREMENT>();
    load("slave 5 dT 0,5\nk 2 sB 1,25");
    EXPECT_EQ(m->slaveOffset[5], 0.5);
    EXPECT_EQ(m->channelGain[5][1], 1.25);
    EXPECT_THROW(load("slave 5 dT 0.5"), ConversionError);
}

TEST_F(SlaveConfiguration, ConversionErrorStopsAtThatLine) {
    // Good lines on both sides of the bad one show where loading stops: slave 5 keeps its entries
    // and the last line is not reached.
    const std::string before = "slave 5 dT 1\nk 2 sB 2\n";
    const std::string after = "\nslave 6 dT 3\n";
    // A keyword without a number fails like a malformed one. 99999999999 fails because it does not
    // fit a 32-bit int, while a number that fits but names no slave, such as 128, is passed over
    // without an error.
    const char* badLines[] = {
        "slave 6 dT 0,5",     "slave x",   "slave",  "slave 99999999999", "slave 5 sB", "k", "k two",
        "k 99999999999 sB 1", "k 3 sB 1e", "sC --1",
    };
    for (const char* bad : badLines) {
        m = std::make_unique<MEASUREMENT>();
        EXPECT_THROW(load(before + bad + after), ConversionError) << bad;
        EXPECT_EQ(m->slaveOffset[5], 1.0) << bad;
        EXPECT_EQ(m->channelGain[5][1], 2.0) << bad;
        EXPECT_EQ(m->slaveOffset[6], 0.0) << bad;
    }

    // The message names the file and the line, the text escaped.
    try {
        load(before + "slave x\x01y" + after);
        // Reached only when load returns normally; without it the test would pass with the message
        // unchecked.
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        const std::string text = e.what();
        const std::string full = std::filesystem::absolute(file).string();
        EXPECT_EQ(text, "Plik kalibracji „" + full +
                            "”, wiersz 3: 'x\\x01y' is not a valid integer value. "
                            "Popraw ten wiersz albo usuń plik (bez niego kalibracja jest domyślna).");
    }

    // Within the failing line, what came before the bad number is stored.
    m = std::make_unique<MEASUREMENT>();
    EXPECT_THROW(load("slave 1 dT 2 sB x"), ConversionError);
    EXPECT_EQ(changedEntries(*m), (std::vector<Entry>{{"slaveOffset", 1, -1, 2.0}}));
}

TEST_F(SlaveConfiguration, ReloadKeepsEntriesNotNamedAgain) {
    load("slave 5 dT 1 sB 2\nk 3 sC 4");
    load("slave 5 dT 9");
    EXPECT_EQ(m->slaveOffset[5], 9.0);
    EXPECT_EQ(m->slaveGain[5], 2.0);
    EXPECT_EQ(m->channelOffset[5][2], 4.0);

    std::filesystem::remove(file);
    // A missing file is no error and does not reset the tables: the three entries of the first
    // load remain, one of them with its newer value.
    EXPECT_NO_THROW(m->loadSlaveConfiguration(file));
    EXPECT_EQ(changedEntries(*m).size(), 3u);
    std::filesystem::create_directory(file);  // a directory of that name is no file either
    EXPECT_NO_THROW(m->loadSlaveConfiguration(file));
    EXPECT_EQ(changedEntries(*m).size(), 3u);
}
