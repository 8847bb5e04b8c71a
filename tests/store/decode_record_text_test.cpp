// decodeRecordText on its own: a record line, a calibration and a failure flag in; plain arrays
// and a cold-junction history, with no store anywhere, updated.
#include "store/decode.h"
#include "support/record_builder.h"
#include "store/record_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

using namespace pelvan;
using pelvan::test::makeRecord;

namespace {

constexpr int16_t kKeptTenths = 777;  // values a decode must leave alone
constexpr double kKeptDegrees = 7.0;

// Owns the per-channel arrays that view() hands to the decoder along with the slave's own gain and
// offset. A test keeps the object alive for the whole decode.
struct Calibration {
    double gain, offset;
    std::array<double, kChannelCount> channelGain, channelOffset;
    SlaveCalibration view() const { return {gain, offset, channelGain, channelOffset}; }
};

// The same channel gain and offset on every channel.
Calibration calibration(double gain, double offset, double channelGain, double channelOffset) {
    Calibration c{gain, offset, {}, {}};
    c.channelGain.fill(channelGain);
    c.channelOffset.fill(channelOffset);
    return c;
}

const Calibration kUncalibrated = calibration(1.0, 0.0, 1.0, 0.0);
const Calibration kCalibrated = calibration(2.0, 1.5, 0.5, -0.25);

// A history whose ring holds 35.0 in every slot, slot 4 next.
ColdJunctionHistory warmHistory() {
    // The stored average has to agree with the slots, because a decode that enters no reading
    // leaves it as it is.
    ColdJunctionHistory h{4, 35.0, {}};
    h.cjSamples.fill(35.0);
    return h;
}

// One slave's tables outside any store, every channel holding the "kept" marks.
struct Readings {
    std::array<int16_t, kChannelCount> tenths;
    std::array<double, kChannelCount> degrees;
    ColdJunctionHistory history;

    // The history is copied, so a decode changes this object alone and one starting history can
    // serve several cases. Without an argument it is the empty history, whose first reading fills
    // all ten slots.
    explicit Readings(const ColdJunctionHistory& h = {}) : history(h) {
        tenths.fill(kKeptTenths);
        degrees.fill(kKeptDegrees);
    }
    void decode(const std::string& text, const Calibration& c, bool commFailed = false) {
        decodeRecordText(text, c.view(), commFailed, {tenths, degrees, history});
    }
};

}  // namespace

TEST(DecodeRecordText, OutcomeTable) {
    const ColdJunctionHistory fresh{};
    const ColdJunctionHistory warm = warmHistory();
    struct Case {
        const char* name;
        std::string text;
        const ColdJunctionHistory& history;
        // The references bind to named locals, to constants or, in the 'c' row, to a temporary.
        // Brace initialisation of the aggregate extends that temporary's life to that of the
        // table; a constructor in Case would end the extension.
        const Calibration& calibration;
        bool commFailed;
        int16_t tenths;  // every channel
        double degrees;  // every channel
        int16_t nextSlot;
        double coldJunction;
    };
    const Case cases[] = {
        {"V uncalibrated", makeRecord('V', "1900", "0080"), fresh, kUncalibrated, false, 494, 49.462, 0,
         25.0},
        {"V calibrated", makeRecord('V', "1900", "0080"), fresh, kCalibrated, false, 507, 50.712, 0, 25.0},
        {"c read as received, CJ added after calibration", makeRecord('c', "1900", "0080"), fresh,
         calibration(2.0, 1.5, 1.0, 0.0), false, 764, 76.45, 0, 25.0},
        {"T leaves the history", makeRecord('T', "", "2000"), warm, kUncalibrated, false, -503,
         -50.335961792512, 4, 35.0},
        {"range constant uncalibrated", makeRecord('V', "1900", "?>00"), fresh, kCalibrated, false,
         kUnderRange, -99.9, 0, 25.0},
        {"failure: no value, the history still moves", makeRecord('V', "1980", "0080"), fresh, kUncalibrated,
         true, kNoValue, kKeptDegrees, 0, 25.5},
        {"A: no failure state, no calibration, no degrees", makeRecord('A', "1900", "0080"), fresh,
         kCalibrated, true, 494, kKeptDegrees, 0, 25.0},
        {"empty line", "", warm, kUncalibrated, false, kNoValue, kKeptDegrees, 4, 35.0},
        {"unknown type", "X" + makeRecord('V', "1900", "0080").substr(1), warm, kUncalibrated, false,
         kKeptTenths, kKeptDegrees, 4, 35.0},
    };
    for (const auto& tc : cases) {
        Readings r(tc.history);
        r.decode(tc.text, tc.calibration, tc.commFailed);
        for (int c = 0; c < kChannelCount; ++c) {
            EXPECT_EQ(r.tenths[c], tc.tenths) << tc.name << " channel " << c;
            EXPECT_NEAR(r.degrees[c], tc.degrees, 1e-9) << tc.name << " channel " << c;
        }
        // The index tells a moved history from an untouched one where the average can't: a fresh
        // history already reports 25.0, the same as the field "1900".
        EXPECT_EQ(r.history.cjSampleIndex, tc.nextSlot) << tc.name;
        EXPECT_DOUBLE_EQ(r.history.coldJunction, tc.coldJunction) << tc.name;
    }
}

// The record's reading 25.0 enters a ring of nine 35.0: the channels use the average 34.0, as a
// fresh history with a reading of 34.0 ("2200") does.
TEST(DecodeRecordText, TheRingsAverageDrivesTheChannels) {
    const std::string record = makeRecord('V', "1900", "0080");
    Readings warm(warmHistory()), fresh, direct;
    warm.decode(record, kUncalibrated);
    fresh.decode(record, kUncalibrated);
    direct.decode(makeRecord('V', "2200", "0080"), kUncalibrated);
    // (9 x 35.0 + 25.0) / 10 = 34.0 is exact in binary, so plain equality holds.
    EXPECT_EQ(warm.history.coldJunction, 34.0);
    EXPECT_EQ(warm.history.cjSamples[4], 25.0);
    EXPECT_EQ(warm.tenths, direct.tenths);
    EXPECT_NE(warm.tenths[0], fresh.tenths[0]);
}

TEST(DecodeRecordText, ChannelsTheRecordDoesNotGiveAreKept) {
    std::string text = makeRecord('v', "1900", "0080");
    // The replacement has the field's own width, so the later channels keep their positions. The
    // cut below leaves three of channel 5's four characters and removes channels 6 to 15.
    text.replace(firstChannelFieldAt('v') + kFieldWidth * 3, kFieldWidth, "?<22");  // no sensor
    text.resize(firstChannelFieldAt('v') + kFieldWidth * 6 - 1);                    // channel 5 cut short
    Readings r;
    r.decode(text, kUncalibrated);
    for (int c = 0; c < kChannelCount; ++c) {
        const bool given = c < 5 && c != 3;
        EXPECT_EQ(r.tenths[c], given ? 373 : kKeptTenths) << c;
        // Degrees and tenths have to be kept together: a channel without a reading must not get
        // just one of them updated.
        EXPECT_EQ(r.degrees[c] != kKeptDegrees, given) << c;
    }
}

TEST(DecodeRecordText, EachChannelHasItsOwnCalibration) {
    Calibration perChannel = kUncalibrated;
    perChannel.channelOffset[2] = 10.0;
    perChannel.channelGain[7] = 2.0;
    Readings r;
    r.decode(makeRecord('V', "1900", "0080"), perChannel);
    EXPECT_EQ(r.tenths[0], 494);
    // 49.462 + 10.0 gives 594 tenths and 49.462 x 2.0 gives 989. Channels 0 and 8 show that
    // neither setting spreads to others.
    EXPECT_EQ(r.tenths[2], 594);
    EXPECT_EQ(r.tenths[7], 989);
    EXPECT_EQ(r.tenths[8], 494);
}
