// decodeRecordText on its own: a record line, a cold-junction history and a calibration in,
// the decoded channels and the new history out, with no store anywhere.
#include "decode.h"
#include "record_builder.h"
#include "record_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

using namespace pelvan;
using pelvan::testing::makeRecord;

namespace {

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

const ColdJunctionHistory kFresh{};

// A history whose ring holds 35.0 in every slot, slot 4 next.
ColdJunctionHistory warmHistory() {
    ColdJunctionHistory h{4, 35.0, {}};
    h.cjSamples.fill(35.0);
    return h;
}

}  // namespace

TEST(DecodeRecordText, OutcomeTable) {
    const ColdJunctionHistory warm = warmHistory();
    struct Case {
        const char* name;
        std::string text;
        const ColdJunctionHistory& history;
        const Calibration& calibration;
        bool commFailed;
        std::optional<int16_t> tenths;  // every channel
        std::optional<double> degrees;  // every channel
        int16_t nextSlot;
        double coldJunction;
    };
    const Case cases[] = {
        {"V uncalibrated", makeRecord('V', "1900", "0080"), kFresh, kUncalibrated, false, 494, 49.462, 0,
         25.0},
        {"V calibrated", makeRecord('V', "1900", "0080"), kFresh, kCalibrated, false, 507, 50.712, 0, 25.0},
        {"c read as received, CJ added after calibration", makeRecord('c', "1900", "0080"), kFresh,
         calibration(2.0, 1.5, 1.0, 0.0), false, 764, 76.45, 0, 25.0},
        {"T leaves the history", makeRecord('T', "", "2000"), warm, kUncalibrated, false, -503,
         -50.335961792512, 4, 35.0},
        {"range constant uncalibrated", makeRecord('V', "1900", "?>00"), kFresh, kCalibrated, false,
         kUnderRange, -99.9, 0, 25.0},
        {"failure: no value, the history still moves", makeRecord('V', "1980", "0080"), kFresh,
         kUncalibrated, true, kNoValue, std::nullopt, 0, 25.5},
        {"A: no failure state, no calibration, no degrees", makeRecord('A', "1900", "0080"), kFresh,
         kCalibrated, true, 494, std::nullopt, 0, 25.0},
        {"empty line", "", warm, kUncalibrated, false, kNoValue, std::nullopt, 4, 35.0},
        {"unknown type", "X" + makeRecord('V', "1900", "0080").substr(1), warm, kUncalibrated, false,
         std::nullopt, std::nullopt, 4, 35.0},
    };
    for (const auto& tc : cases) {
        const DecodedRecord d = decodeRecordText(tc.text, tc.history, tc.calibration.view(), tc.commFailed);
        for (int c = 0; c < kChannelCount; ++c) {
            EXPECT_EQ(d.tenths[c], tc.tenths) << tc.name << " channel " << c;
            if (!tc.degrees) continue;
            ASSERT_TRUE(d.degrees[c]) << tc.name << " channel " << c;
            EXPECT_NEAR(*d.degrees[c], *tc.degrees, 1e-9) << tc.name << " channel " << c;
        }
        EXPECT_EQ(d.coldJunction.cjSampleIndex, tc.nextSlot) << tc.name;
        EXPECT_DOUBLE_EQ(d.coldJunction.coldJunction, tc.coldJunction) << tc.name;
    }
    EXPECT_EQ(warm.cjSampleIndex, 4);  // the history given is an input only
}

// The record's reading 25.0 enters a ring of nine 35.0: the channels use the average 34.0, as a
// fresh history with a reading of 34.0 ("2200") does.
TEST(DecodeRecordText, TheRingsAverageDrivesTheChannels) {
    const std::string record = makeRecord('V', "1900", "0080");
    const DecodedRecord warm = decodeRecordText(record, warmHistory(), kUncalibrated.view(), false);
    const DecodedRecord fresh = decodeRecordText(record, kFresh, kUncalibrated.view(), false);
    const DecodedRecord direct =
        decodeRecordText(makeRecord('V', "2200", "0080"), kFresh, kUncalibrated.view(), false);
    EXPECT_EQ(warm.coldJunction.coldJunction, 34.0);
    EXPECT_EQ(warm.coldJunction.cjSamples[4], 25.0);
    EXPECT_EQ(warm.tenths, direct.tenths);
    EXPECT_NE(warm.tenths[0], fresh.tenths[0]);
}

TEST(DecodeRecordText, ChannelsTheRecordDoesNotGiveStayEmpty) {
    std::string text = makeRecord('v', "1900", "0080");
    text.replace(firstChannelFieldAt('v') + kFieldWidth * 3, kFieldWidth, "?<22");  // no sensor
    text.resize(firstChannelFieldAt('v') + kFieldWidth * 6 - 1);                      // channel 5 cut short
    const DecodedRecord d = decodeRecordText(text, kFresh, kUncalibrated.view(), false);
    for (int c = 0; c < kChannelCount; ++c) {
        const bool given = c < 5 && c != 3;
        EXPECT_EQ(d.tenths[c].has_value(), given) << c;
        EXPECT_EQ(d.degrees[c].has_value(), given) << c;
    }
    EXPECT_EQ(d.tenths[0], 373);
}

TEST(DecodeRecordText, EachChannelHasItsOwnCalibration) {
    Calibration perChannel = kUncalibrated;
    perChannel.channelOffset[2] = 10.0;
    perChannel.channelGain[7] = 2.0;
    const DecodedRecord d =
        decodeRecordText(makeRecord('V', "1900", "0080"), kFresh, perChannel.view(), false);
    EXPECT_EQ(d.tenths[0], 494);
    EXPECT_EQ(d.tenths[2], 594);
    EXPECT_EQ(d.tenths[7], 989);
    EXPECT_EQ(d.tenths[8], 494);
}
