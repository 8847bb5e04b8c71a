/*
 * Checks what the store serves after each way of changing a slave. The tests write decoded values
 * into the working table measurement.valueTenths, publish them with updateRegisters or
 * publishAllSlaves, and read the published copy back with readUnit; until a publication the two
 * may differ. Masks are set before the publication whose maximum is checked. One test reads while
 * a second thread publishes, and the last moves a clock by hand to follow reading times and the
 * trend. Each test builds its own store, so no state passes between them.
 */
#include "store/measurement.h"
#include "store/trend_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace pelvan;

namespace {

std::unique_ptr<MeasurementStore> freshStore() { return std::make_unique<MeasurementStore>(); }

// Fills channels from 0 upward and leaves the rest as they were. Nothing is published, and the
// list must not exceed kChannelCount values, as the index is not checked.
void setChannels(MeasurementStore& st, int s, std::initializer_list<int16_t> values) {
    int c = 0;
    for (int16_t v : values) st.measurement.valueTenths[s][c++] = v;
}

}  // namespace

TEST(MeasurementStore, StartsWithNoValuesAndNoMaxima) {
    auto st = freshStore();
    for (int s = 0; s < kSlaveCount; ++s) {
        const UnitRegisters unit = st->readUnit(s);
        // ASSERT ends the test at the first wrong cell, where EXPECT could repeat the failure for
        // every cell of the table.
        for (int c = 0; c < kChannelCount; ++c) ASSERT_EQ(unit.cells[c], kNoValue) << s << " " << c;
        // Written as numbers, so a change of the constants behind them shows up here.
        EXPECT_EQ(unit.maxTenths, -1010);
        EXPECT_EQ(unit.maxChannel, -2);
        EXPECT_EQ(unit.maxMask, 0xFFFF);
    }
    const MEASUREMENT& m = st->measurement;
    // The first and the last cell of the working table stand for the whole of it.
    EXPECT_EQ(m.valueTenths[0][0], kNoValue);
    EXPECT_EQ(m.valueTenths[127][15], kNoValue);
    EXPECT_EQ(m.channelGain[5][3], 1.0);
    EXPECT_EQ(m.slaveGain[127], 1.0);
    EXPECT_EQ(m.channelOffset[5][3], 0.0);
    EXPECT_EQ(m.slaveRecords[9].cjSampleIndex, -1);
    EXPECT_EQ(m.slaveRecords[9].coldJunction, 25.0);
    EXPECT_EQ(m.commErrorFlags, 0);
}

// Bit c of the mask admits channel c to the maximum: 0x0004 admits channel 2 only. Expecting -1010
// and -2 means that no maximum is served.
struct MaxCase {
    const char* name;
    uint16_t mask;
    std::vector<int16_t> values;  // channels 0.., the rest stay at -1000
    int16_t expectTenths;
    int16_t expectChannel;
};

TEST(MeasurementStore, UpdateRegistersMaximumTable) {
    // A channel wins only if the mask admits it and its value lies above -1000. The range codes
    // compare as plain numbers, so -995 beats -999, and any real reading above them beats both.
    // With 300 on channels 3 and 9, channel 3 is kept.
    const MaxCase cases[] = {
        {"mask 0: no maximum", 0x0000, {500, 600}, -1010, -2},
        {"only channel 2 masked", 0x0004, {900, 900, 251, 900, 900}, 251, 2},
        {"ties go to the lowest channel", 0xFFFF, {1, 2, 3, 300, 4, 5, 6, 7, 8, 300}, 300, 3},
        {"codes win when nothing real", 0xFFFF, {-1000, -999, -999, -999}, -999, 1},
        {"over-range code above under-range", 0xFFFF, {-999, -995}, -995, 1},
        {"nothing above -1000: no maximum", 0xFFFF, {}, -1010, -2},
        {"values only outside the mask: no maximum", 0x0003, {-1000, -1000, 400, 500}, -1010, -2},
        {"negative readings", 0xFFFF, {-50, -20, -30}, -20, 1},
    };
    for (const auto& tc : cases) {
        auto st = freshStore();
        // An earlier publication left a maximum: it never survives a publication that has none.
        st->measurement.valueTenths[3][9] = 777;
        st->updateRegisters(3);
        ASSERT_EQ(st->readUnit(3).maxTenths, 777);
        // Left in place, 777 would win again in every case whose mask admits channel 9 and whose
        // values do not overwrite it.
        st->measurement.valueTenths[3][9] = kNoValue;

        st->setMask(3, tc.mask);
        int c = 0;
        for (int16_t v : tc.values) st->measurement.valueTenths[3][c++] = v;
        st->updateRegisters(3);
        EXPECT_EQ(st->readUnit(3).maxTenths, tc.expectTenths) << tc.name;
        EXPECT_EQ(st->readUnit(3).maxChannel, tc.expectChannel) << tc.name;
        EXPECT_EQ(st->readUnit(3).maxMask, tc.mask) << tc.name;
        // The mask narrows the maximum, not the cells: with mask 0x0003 the 400 and 500 on
        // channels 2 and 3 are still served.
        for (int ch = 0; ch < kChannelCount; ++ch)
            EXPECT_EQ(st->readUnit(3).cells[ch], st->measurement.valueTenths[3][ch]) << tc.name;
        // Channel 15 of slave 2 and channel 0 of slave 4 border slave 3's row, where an index off
        // by one would land.
        EXPECT_EQ(st->readUnit(2).cells[15], kNoValue) << tc.name;  // neighbours untouched
        EXPECT_EQ(st->readUnit(4).cells[0], kNoValue) << tc.name;
    }
}

// The highest slave and channel numbers together, where a wrong bound or stride would show.
TEST(MeasurementStore, LastCellIsSlave127Channel15) {
    auto st = freshStore();
    st->measurement.valueTenths[127][15] = 1234;
    st->updateRegisters(127);
    EXPECT_EQ(st->readUnit(127).cells[15], 1234);
    EXPECT_EQ(st->readUnit(127).maxChannel, 15);
}

// publishAllSlaves publishes each working row and then sets it back to no value, so a decoded row
// counts for one pass. A slave must be decoded again before the next pass to keep its values.
TEST(MeasurementStore, PublishAllSlavesNeverServesZeroForUnreportedSlaves) {
    auto st = freshStore();
    setChannels(*st, 2, {215, 216});
    st->publishAllSlaves();
    EXPECT_EQ(st->readUnit(2).cells[0], 215);
    EXPECT_EQ(st->measurement.valueTenths[2][0], kNoValue);  // cleared after publication
    // A slave no controller reported: still no value and no maximum.
    EXPECT_EQ(st->readUnit(5).cells[0], kNoValue);
    EXPECT_EQ(st->readUnit(5).maxTenths, -1010);
    EXPECT_EQ(st->readUnit(5).maxChannel, -2);
    EXPECT_EQ(st->readUnit(2).maxTenths, 216);
    // Not heard from again: the second publication shows no value and no maximum.
    st->publishAllSlaves();
    EXPECT_EQ(st->readUnit(2).cells[0], kNoValue);
    EXPECT_EQ(st->readUnit(2).maxTenths, -1010);
    EXPECT_EQ(st->readUnit(2).maxChannel, -2);
}

TEST(MeasurementStore, ResetAbsentSlavesClearsOnlyAbsentOnes) {
    auto st = freshStore();
    setChannels(*st, 1, {300});
    setChannels(*st, 2, {400});
    st->updateRegisters(1);
    st->updateRegisters(2);
    st->setMask(2, 0x0003);
    // Only slave 1 is marked present, so slave 2 is the one with data to lose.
    st->measurement.slavePresent[1] = 1;
    st->resetAbsentSlaves();

    EXPECT_EQ(st->readUnit(1).cells[0], 300);
    EXPECT_EQ(st->readUnit(1).maxTenths, 300);
    EXPECT_EQ(st->readUnit(2).cells[0], kNoValue);
    EXPECT_EQ(st->measurement.valueTenths[2][0], kNoValue);
    EXPECT_EQ(st->readUnit(2).maxTenths, -1010);
    EXPECT_EQ(st->readUnit(2).maxChannel, -2);
    // Removal also gives the mask its default back, unlike clearSlave, which keeps it.
    EXPECT_EQ(st->readUnit(2).maxMask, 0xFFFF);
    // The flags are used up by the call, so presence has to be marked afresh before the next one.
    for (int s = 0; s < kSlaveCount; ++s) EXPECT_EQ(st->measurement.slavePresent[s], 0);
}

TEST(MeasurementStore, ClearSlaveLeavesNoValueAndNoMaximumAndKeepsTheMask) {
    auto st = freshStore();
    setChannels(*st, 6, {310, 320, 330});
    setChannels(*st, 7, {410});
    st->setMask(6, 0x0006);
    st->updateRegisters(6);
    st->updateRegisters(7);
    // Now the working row and the published one differ, and clearing must empty both; otherwise
    // 311 would come out at the next publication.
    setChannels(*st, 6, {311, 321});  // decoded since, not yet published
    // Still the old publication: mask 0x0006 admits channels 1 and 2, and 330 on channel 2 is the
    // higher.
    ASSERT_EQ(st->readUnit(6).maxTenths, 330);

    st->clearSlave(6);
    for (int c = 0; c < kChannelCount; ++c) {
        EXPECT_EQ(st->measurement.valueTenths[6][c], kNoValue) << c;
        EXPECT_EQ(st->readUnit(6).cells[c], kNoValue) << c;
    }
    const UnitRegisters unit = st->readUnit(6);
    EXPECT_EQ(unit.maxTenths, kInitialMaxTenths);
    EXPECT_EQ(unit.maxChannel, kInitialMaxChannel);
    EXPECT_EQ(unit.maxMask, 0x0006);
    EXPECT_EQ(st->readUnit(7).cells[0], 410);  // the neighbour keeps its publication
    EXPECT_EQ(st->readUnit(7).maxTenths, 410);
}

TEST(MeasurementStore, ReadUnitCopiesTheCellsTheMaximumAndTheMask) {
    auto st = freshStore();
    for (int c = 0; c < kChannelCount; ++c)
        st->measurement.valueTenths[9][c] = static_cast<int16_t>(c * 10 - 50);
    // The other channels run from -50 to 100. Mask 0x00F0 admits channels 4 to 7, so 700 on
    // channel 4 is the maximum.
    st->measurement.valueTenths[9][4] = 700;
    st->setMask(9, 0x00F0);
    st->updateRegisters(9);
    const UnitRegisters unit = st->readUnit(9);
    for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(unit.cells[c], st->measurement.valueTenths[9][c]) << c;
    EXPECT_EQ(unit.maxTenths, 700);
    EXPECT_EQ(unit.maxChannel, 4);
    EXPECT_EQ(unit.maxMask, 0x00F0);
    EXPECT_EQ(st->readUnit(10).cells[0], kNoValue);
    EXPECT_EQ(st->readUnit(10).maxChannel, kInitialMaxChannel);
}

// Publication k of one slave: its hottest channel k % 16 at a value no other publication
// near it uses, every other channel a fixed step below.
struct Publication {
    // Stays within int16_t: the highest value is 100 + 2047 * 10 = 20570. The values repeat after
    // 2048 publications, a multiple of the 16 channels, so the channel found from a value is right
    // after the wrap too.
    static int16_t hot(uint32_t k) { return static_cast<int16_t>(100 + (k % 2048) * 10); }
    // For k = 5 channel 5 holds 150, channel 0 holds 144 and channel 15 holds 129. The others lie
    // at least 6 below, so the maximum is always the hot channel.
    static void put(MeasurementStore& st, int s, uint32_t k) {
        for (int c = 0; c < kChannelCount; ++c)
            st.measurement.valueTenths[s][c] = static_cast<int16_t>(hot(k) - 6 - c);
        st.measurement.valueTenths[s][k % kChannelCount] = hot(k);
    }
    // True when every register of `unit` comes from the same publication.
    static bool whole(const UnitRegisters& unit) {
        // A unit with no maximum (channel -2) is no publication made by put().
        if (unit.maxChannel < 0 || unit.maxChannel >= kChannelCount) return false;
        // Turns hot() around: 150 gives k = 5, which must go with channel 5. A maximum of 160
        // beside channel 5 would be a mix of two publications.
        const uint32_t k = static_cast<uint32_t>(unit.maxTenths - 100) / 10;
        if (static_cast<int>(k % kChannelCount) != unit.maxChannel) return false;
        for (int c = 0; c < kChannelCount; ++c) {
            const int expected = c == unit.maxChannel ? unit.maxTenths : unit.maxTenths - 6 - c;
            if (unit.cells[c] != expected) return false;
        }
        return true;
    }
};

TEST(MeasurementStore, ReadUnitNeverMixesTwoPublications) {
    constexpr int kSlave = 12;
    constexpr int kReads = 200000;
    auto st = freshStore();
    // Published before the thread starts, so that even the first read finds a whole publication.
    Publication::put(*st, kSlave, 0);
    st->updateRegisters(kSlave);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> published{1};
    // This thread alone writes the working row; the reading side goes through readUnit only.
    std::thread publisher([&] {
        for (uint32_t k = 1; !done.load(); ++k) {
            Publication::put(*st, kSlave, k);
            st->updateRegisters(kSlave);
            published = k + 1;
        }
    });
    // Torn reads are counted and judged after the join: an ASSERT that returned earlier would
    // destroy a joinable thread, which terminates the program.
    int torn = 0;
    int changes = 0;
    // No publication has a maximum of 0, so the first read already counts as one change. That is
    // why more than one is asked for at the end.
    int16_t last = 0;
    // Reads until the reads were many and they saw many publications: on a loaded machine the
    // two threads may not run side by side for a while.
    constexpr int kChangesSeen = 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // At least kReads reads are made whatever the time; the deadline only limits the extra ones
    // that wait for 100 changes.
    for (int n = 0; n < kReads || (changes < kChangesSeen && std::chrono::steady_clock::now() < deadline);
         ++n) {
        const UnitRegisters unit = st->readUnit(kSlave);
        if (!Publication::whole(unit)) ++torn;
        if (unit.maxTenths != last) ++changes;
        last = unit.maxTenths;
    }
    // Must come before the join, since the publisher loops until it sees the flag.
    done = true;
    publisher.join();
    EXPECT_EQ(torn, 0) << "of " << kReads << " reads during " << published << " publications";
    EXPECT_GT(changes, 1) << "the reads saw one publication only: nothing was tested";
}

// A store whose steady clock the test moves on.
struct ClockedStore {
    // The clock holds `this`, so the object has to stay where it was built for as long as its
    // store is used.
    ClockedStore() {
        store->clock = [this] { return now; };
    }
    void advance(std::chrono::milliseconds by) { now += by; }
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::unique_ptr<MeasurementStore> store = freshStore();
};

// A reading is a decoded record's publication; republishing or clearing is none. Every
// publication enters what it served into the trend.
TEST(MeasurementStore, LastReadingAndTrendFollowThePublications) {
    ClockedStore clocked;
    MeasurementStore* st = clocked.store.get();
    EXPECT_FALSE(st->readUnit(3).ageSeconds.has_value());
    EXPECT_EQ(st->readUnit(3).readingUnixSeconds, 0);
    // The reading's Unix time follows the system clock, not the clock moved by hand, so it is
    // compared with real time.
    const auto before = std::chrono::system_clock::now();
    setChannels(*st, 3, {215, kUnderRange});
    st->updateRegisters(3);
    const auto unixBefore =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    const int64_t readingTime = st->readUnit(3).readingUnixSeconds;
    EXPECT_GE(readingTime, unixBefore);
    // One second is allowed, as the clock may pass a full second between the two calls.
    EXPECT_LE(readingTime, unixBefore + 1);
    EXPECT_EQ(st->readUnit(3).ageSeconds, 0);

    // 5.5 s give an age of 5. The republication and the clearing that follow leave both the age
    // and the Unix time of the reading alone.
    clocked.advance(std::chrono::milliseconds(5500));
    st->publishAllSlaves();
    st->clearSlave(3);
    EXPECT_EQ(st->readUnit(3).ageSeconds, 5);
    EXPECT_EQ(st->readUnit(3).readingUnixSeconds, readingTime);
    EXPECT_FALSE(st->readUnit(4).ageSeconds.has_value());

    const auto samples = st->trend().samples(3, before - std::chrono::seconds(1));
    ASSERT_FALSE(samples.empty());
    // The newest sample is the clearing's, whatever period the first fell in.
    EXPECT_EQ(samples.back().cells[0], kNoValue);
    EXPECT_EQ(samples.back().maxTenths, kInitialMaxTenths);
    // Two samples mean that a period border fell between the publications, and the older one still
    // shows the reading. Within a single period the clearing's values have taken its place, and
    // there is nothing more to check.
    if (samples.size() == 2) {
        EXPECT_EQ(samples.front().cells[0], 215);
        EXPECT_EQ(samples.front().cells[1], kUnderRange);
    }
}
