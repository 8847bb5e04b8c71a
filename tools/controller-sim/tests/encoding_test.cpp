/*
 * Checks that temperatures survive the way from configuration to record text and back to tenths of
 * a degree. The field tests pin the text format, and the round trips send wanted values through
 * recordLine and compare what a decoder reads with the values that the record type can show at
 * all. That set comes from decoding every raw number with the test's own decoder, so the expected
 * results don't come from the encoder under test. Another test holds the same decoder against the
 * gateway's, and the last one checks how steps, overrides and drift make up a reading.
 */
#include "channel_encoding.h"
#include "controller_config.h"
#include "store/measurement.h"
#include "record_decoder.h"
#include "reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cctype>
#include <set>

using namespace pelvan::sim;
using sim_test::decodeRecord;

namespace {

// Codes that the decoders return in place of a temperature, so they must be kept out of any set of
// real tenths.
constexpr int kUnderTenths = -999, kOverTenths = -995;

TEST(FieldEncoding, ChannelFieldsAreFourDigitsHighFirst) {
    // Each digit is 48 plus four bits of the 16-bit two's complement value, so 10 to 15 appear as
    // ':' to '?'. For example, -990 is FC22 in hexadecimal and becomes "?<22".
    const struct {
        int16_t raw;
        const char* field;
    } cases[] = {
        {128, "0080"},    {-1, "????"},     {-990, "?<22"},   {0, "0000"},
        {0x7FFF, "7???"}, {-32768, "8000"}, {0x1A2B, "1:2;"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeChannelField(c.raw), c.field) << c.raw;
}

TEST(FieldEncoding, ColdJunctionCarriesWholeDegreesAndSixteenthsOfSixteenths) {
    EXPECT_EQ(encodeColdJunctionField(25.0), "1900");
    EXPECT_EQ(encodeColdJunctionField(25.5), "1980");
    EXPECT_EQ(encodeColdJunctionField(0.0), "0000");
    EXPECT_EQ(encodeColdJunctionField(255.99609375), "????");
    // 31.7 * 256 = 8115.2 is rounded to 8115, so the record carries 31.69921875 and not 31.7.
    EXPECT_DOUBLE_EQ(quantiseColdJunction(31.7), 8115.0 / 256.0);
    EXPECT_DOUBLE_EQ(sim_test::coldJunctionField(encodeColdJunctionField(31.7), 1), 8115.0 / 256.0);
    EXPECT_THROW(encodeColdJunctionField(-0.5), std::invalid_argument);
    EXPECT_THROW(encodeColdJunctionField(256.5), std::invalid_argument);
}

// Every tenths a record of this type can show, by decoding every raw reading.
std::set<int> shownTenths(char type, double cj) {
    std::set<int> shown;
    // The counter is an int because an int16_t could never exceed 32767 and end the loop.
    for (int raw = -32768; raw <= 32767; ++raw) {
        const auto t = sim_test::channelTenths(type, raw, cj);
        // The no-sensor number and the two range codes are left out; otherwise the ends of the set
        // would not be the real limits of the type.
        if (raw != kNoSensorRaw && t && *t != kUnderTenths && *t != kOverTenths) shown.insert(*t);
    }
    return shown;
}

struct RoundTripCase {
    char type;
    double coldJunction;
};

// GoogleTest finds this function by its name and parameter type and uses it to print the
// parameter.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << "type " << c.type << ", cold junction " << c.coldJunction;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Wanted temperatures over the whole range and beyond it go through the record line and come
// back through the gateway's decoding: exact where some reading shows the wanted tenths,
// otherwise the nearest tenths that can be shown, and the range codes outside the range.
TEST_P(RoundTrip, GatewayShowsTheWantedTenthsOrTheNearestPossible) {
    const auto [type, cj] = GetParam();
    // The decoder sees just the rounded cold junction from the record, so the expected tenths must
    // be worked out with that value too.
    const double quantisedCj = quantiseColdJunction(cj);
    const std::set<int> shown = shownTenths(type, quantisedCj);
    ASSERT_FALSE(shown.empty());
    const int lowest = *shown.begin(), highest = *shown.rbegin();

    std::vector<int> wanted;
    // Runs from 3 degrees below the range to 3 above it. A step of 7 shares no factor with 10, so
    // the last digit of the tenths takes every value in turn.
    for (int t = lowest - 30; t <= highest + 30; t += 7) wanted.push_back(t);
    for (int t : {0, 1, -1, 5, -5, 200, -200, 494, 4999, lowest, highest}) wanted.push_back(t);

    ControllerConfig config;
    config.type = type;
    config.coldJunction = cj;
    config.firstSlave = 3;
    int checked = 0, exact = 0;
    for (size_t first = 0; first < wanted.size(); first += kChannels) {
        for (int c = 0; c < kChannels; ++c) {
            // The last record may have more channels than there are values left, so its spare
            // channels repeat the final value. The check loop below must use the same index.
            const int t = wanted[std::min(first + c, wanted.size() - 1)];
            config.channels[c + 1] = {ChannelSetting::Kind::Temperature, t / 10.0};
        }
        const std::string record = recordLine(config, 3, 0.0);
        ASSERT_EQ(record[0], type);
        const auto decoded = decodeRecord(record);
        if (type != 'T') {
            EXPECT_DOUBLE_EQ(decoded.coldJunction, quantisedCj);
        }
        for (int c = 0; c < kChannels; ++c) {
            const int t = wanted[std::min(first + c, wanted.size() - 1)];
            // A real temperature must not be encoded as the no-sensor number, because most types
            // would then show no value for it.
            ASSERT_NE(decoded.raw[c], kNoSensorRaw) << "wanted " << t;
            ASSERT_TRUE(decoded.tenths[c].has_value());
            const int got = *decoded.tenths[c];
            ++checked;
            if (t < lowest) {
                EXPECT_EQ(got, kUnderTenths) << "wanted " << t;
            } else if (t > highest) {
                EXPECT_EQ(got, kOverTenths) << "wanted " << t;
            } else if (shown.count(t)) {
                EXPECT_EQ(got, t) << "wanted " << t << ", raw " << decoded.raw[c];
                exact += got == t;
            } else {
                // Here `t` lies strictly between the lowest and highest tenths and is not in the
                // set, so it has a neighbour on both sides and neither iterator runs off the end.
                // If 100 and 103 can be shown and 101 is wanted, the distances are 1 and 2, and
                // only 100 passes. At equal distances either neighbour is accepted.
                const int nearest = std::min(t - *std::prev(shown.lower_bound(t)), *shown.upper_bound(t) - t);
                EXPECT_TRUE(shown.count(got)) << "wanted " << t << " got " << got;
                EXPECT_EQ(std::abs(got - t), nearest) << "wanted " << t << " got " << got;
            }
        }
    }
    // Guards against a run that passes because hardly any values were compared.
    EXPECT_GT(checked, 100);
    EXPECT_GT(exact, checked / 3);  // most tenths can be shown exactly by every type
}

INSTANTIATE_TEST_SUITE_P(AllTypes, RoundTrip,
                         ::testing::Values(RoundTripCase{'T', 25.0}, RoundTripCase{'c', 25.0},
                                           RoundTripCase{'c', 0.0}, RoundTripCase{'c', 31.7},
                                           RoundTripCase{'V', 25.0}, RoundTripCase{'V', 0.0},
                                           RoundTripCase{'V', 31.7}, RoundTripCase{'C', 25.0},
                                           RoundTripCase{'v', 25.0}, RoundTripCase{'v', 31.7},
                                           RoundTripCase{'D', 25.0}, RoundTripCase{'A', 25.0},
                                           RoundTripCase{'A', 31.7}),
                         [](const auto& paramInfo) {
                             // Test names are case-insensitive in filters, so lower-case letters get a
                             // prefix.
                             const char type = paramInfo.param.type;
                             // Test names can't contain a dot, so the cold junction is written in
                             // tenths: type 'c' at 25.0 becomes "lower_c_cj250".
                             return std::string(std::islower(type) ? "lower_" : "") + type + "_cj" +
                                    std::to_string(static_cast<int>(paramInfo.param.coldJunction * 10));
                         });

// The gateway's own decoder reads the records as the independent decoder above does, so the
// wanted tenths are what a Modbus client gets.
TEST(RoundTrip, TheGatewaysDecoderShowsTheSameTenths) {
    auto store = std::make_unique<pelvan::MEASUREMENT>();
    const int slave = 9;
    for (char type : std::string(kRecordTypes)) {
        ControllerConfig config;
        config.type = type;
        // 27.25 * 256 = 6976 is a whole number, so the value comes back unchanged and can be
        // compared exactly.
        config.coldJunction = 27.25;
        config.channels[16] = {ChannelSetting::Kind::NoSensor, 0.0};
        config.channels[15] = {ChannelSetting::Kind::UnderRange, 0.0};
        config.channels[14] = {ChannelSetting::Kind::OverRange, 0.0};
        for (double base = -60.0; base < 640.0; base += 13.7) {
            for (int c = 1; c <= 13; ++c)
                config.channels[c] = {ChannelSetting::Kind::Temperature, base + c * 0.73};
            const std::string record = recordLine(config, slave, 0.0);
            const auto expected = decodeRecord(record);
            // The mark shows whether the gateway leaves a channel alone. Where the test's decoder
            // gives no value, 4321 must still be there afterwards; it is set again for each record
            // so that no earlier result can stand in for a new one.
            for (int c = 0; c < kChannels; ++c) store->valueTenths[slave][c] = 4321;  // a mark
            store->slaveRecords[slave].recordText = record;
            store->decodeRecord(slave);
            // A type 'T' record has no cold junction field, so the configured 27.25 can't reach
            // the store and 25.0 is expected.
            EXPECT_DOUBLE_EQ(store->slaveRecords[slave].coldJunction, type == 'T' ? 25.0 : 27.25);
            for (int c = 0; c < kChannels; ++c) {
                ASSERT_EQ(store->valueTenths[slave][c], expected.tenths[c].value_or(4321))
                    << type << " channel " << c + 1 << " record " << record;
            }
        }
    }
}

TEST(RoundTrip, KnownReadingsOfATypeVRecord) {
    // Cold junction 25.0: a reading of 2.0 mV (field 0080) shows 49.4 degrees.
    ControllerConfig config;
    config.type = 'V';
    config.temperature = {ChannelSetting::Kind::Temperature, 49.4};
    const std::string record = recordLine(config, 0, 0.0);
    EXPECT_EQ(record.substr(0, 5), "V1900");
    const auto decoded = decodeRecord(record);
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(decoded.tenths[c], 494);
}

class SpecialReadings : public ::testing::TestWithParam<char> {};

TEST_P(SpecialReadings, NoSensorUnderAndOverRange) {
    const char type = GetParam();
    ControllerConfig config;
    config.type = type;
    config.coldJunction = 22.5;
    // Applies to every channel without an entry of its own, so channel 1 has no sensor while
    // channels 2 to 4 are overridden.
    config.temperature = {ChannelSetting::Kind::NoSensor, 0.0};
    config.channels[2] = {ChannelSetting::Kind::UnderRange, 0.0};
    config.channels[3] = {ChannelSetting::Kind::OverRange, 0.0};
    config.channels[4] = {ChannelSetting::Kind::Temperature, -20.0};
    const std::string record = recordLine(config, 0, 0.0);
    const auto decoded = decodeRecord(record);
    // Offset of the first channel field: after the type letter alone for 'T', after the letter and
    // four cold junction digits for most types, and one further for 'c' with its second character.
    const size_t fields = type == 'T' ? 1 : type == 'c' ? 6 : 5;
    EXPECT_EQ(record.substr(fields, 4), "?<22");
    // The no-sensor code keeps the channel, except in type 'A', where it converts as it is.
    if (type == 'A') {
        EXPECT_EQ(decoded.tenths[0], kUnderTenths);
    } else
        EXPECT_FALSE(decoded.tenths[0].has_value());
    EXPECT_EQ(decoded.tenths[1], kUnderTenths);
    EXPECT_EQ(decoded.tenths[2], kOverTenths);
    // The under-range number must differ from the no-sensor one, or the two states could not be
    // told apart.
    EXPECT_NE(decoded.raw[1], kNoSensorRaw);
    EXPECT_NEAR(*decoded.tenths[3], -200, type == 'T' ? 0 : 2);  // 'T' resolves finer
    // An under-range reading just below the range: the next raw value is a valid one.
    EXPECT_NE(sim_test::channelTenths(type, decoded.raw[1] + 1, decoded.coldJunction), kUnderTenths);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, SpecialReadings, ::testing::Values('T', 'c', 'V', 'C', 'v', 'D', 'A'),
                         [](const auto& paramInfo) {
                             const char type = paramInfo.param;
                             return std::string(std::islower(type) ? "lower_" : "") + type;
                         });

TEST(ChannelReading, OverridesStepsAndDrift) {
    ControllerConfig config;
    config.firstSlave = 4;
    config.slaves = 3;
    config.temperature = {ChannelSetting::Kind::Temperature, 20.0};
    config.slaveStep = 10.0;
    config.channelStep = 0.5;
    config.channels[2] = {ChannelSetting::Kind::Temperature, 77.0};
    config.slaveChannels[{5, 2}] = {ChannelSetting::Kind::OverRange, 0.0};
    EXPECT_DOUBLE_EQ(channelReading(config, 4, 1, 0).celsius, 20.0);
    // Steps count from the first slave and from channel 1: slave 6 is two past slave 4 and channel
    // 3 two past channel 1, giving 20 + 20 + 1 = 41 degrees.
    EXPECT_DOUBLE_EQ(channelReading(config, 6, 3, 0).celsius, 20.0 + 2 * 10.0 + 2 * 0.5);
    // A channel override is taken as it is: with the channel step added it would be 77.5.
    EXPECT_DOUBLE_EQ(channelReading(config, 4, 2, 0).celsius, 77.0);
    // Both overrides match slave 5, channel 2, and the one for the single slave wins.
    EXPECT_EQ(channelReading(config, 5, 2, 0).kind, ChannelSetting::Kind::OverRange);

    config.driftAmplitude = 3.0;
    config.driftPeriodS = 8.0;
    // Slave 4, channel 1 has phase 0: a quarter period is the top of the sine.
    EXPECT_NEAR(channelReading(config, 4, 1, 2.0).celsius, 23.0, 1e-9);
    EXPECT_NEAR(channelReading(config, 4, 1, 6.0).celsius, 17.0, 1e-9);
    double low = 1e9, high = -1e9;
    // Sampling one whole period finds both peaks whatever the phase of this channel. The swing is
    // twice the amplitude, and the middle is the undrifted 20 + 10 + 6 * 0.5 = 33 degrees.
    for (double s = 0; s < 8.0; s += 0.05) {
        const double v = channelReading(config, 5, 7, s).celsius;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_NEAR(high - low, 6.0, 0.05);
    EXPECT_NEAR((high + low) / 2, 20.0 + 10.0 + 3.0, 0.05);
}

}  // namespace
