/*
 * Exercises record decoding through the MEASUREMENT store: the field parsers and the conversion to
 * tenths, then decodeRecord on whole records, then the formatted value line. Decoding a slave's
 * text writes its channels and, for types with a cold-junction field, advances a ring of ten
 * readings whose average is used in the conversion. The ring carries over from one decode to the
 * next, so order matters inside a test, and several tests rebuild the store for each case. Marker
 * values set beforehand tell a kept channel from a written one.
 */
#include "store/measurement.h"
#include "store/decode.h"
#include "base/number_text.h"
#include "support/record_builder.h"
#include "store/record_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

using namespace pelvan;
using pelvan::test::countField;
using pelvan::test::makeRecord;

namespace {

constexpr int kSlave = 9;
constexpr int16_t kMarker = 777;  // a previous value that a decode must leave alone

// The random test indexes this array with a remainder of 7, so that number has to follow the
// length of the list.
const char kAllTypes[] = {'T', 'c', 'V', 'C', 'v', 'D', 'A'};
const char kCheckedTypes[] = {'T', 'c', 'V', 'C', 'v', 'D'};  // honour error flags and -990

// Index of channel c's field in a record as received.
std::size_t channelAt(char type, int c) { return (type == 'T' ? 1 : type == 'c' ? 6 : 5) + 4 * c; }
// Type 'c' has one extra character after its letter, which shifts its fields by one. 'T' has no
// cold-junction field: callers have to exclude it, as the 1 returned here is where its channel 0
// starts.
std::size_t coldJunctionAt(char type) { return type == 'c' ? 2 : 1; }

// Member initialisation runs before the constructor body, so the old separator is saved before it
// is replaced. The destructor puts it back even when a fatal assertion returns early, so later
// tests don't see the change.
struct SeparatorGuard {
    explicit SeparatorGuard(char sep) : saved(decimalSeparator()) { setDecimalSeparator(sep); }
    ~SeparatorGuard() { setDecimalSeparator(saved); }
    char saved;
};

// Each test gets a new fixture and so a new store. rec() and tenths() look through m at each call;
// a reference or pointer kept from them dangles once a test assigns a new store to m.
class Decode : public ::testing::Test {
protected:
    std::unique_ptr<MEASUREMENT> m = std::make_unique<MEASUREMENT>();
    SlaveRecord& rec() { return m->slaveRecords[kSlave]; }
    const int16_t* tenths() { return m->valueTenths[kSlave]; }
    void setAll(int16_t value) {
        for (int c = 0; c < kChannelCount; ++c) m->valueTenths[kSlave][c] = value;
    }
    void decode(const std::string& record) {
        rec().recordText = record;
        m->decodeRecord(kSlave);
    }
};

// Compares the tables and records that decoding writes and leaves out calibration and error flags.
// On the doubles, memcmp compares bits, so 0.0 and -0.0 differ while identical NaNs match.
bool sameStore(const MEASUREMENT& a, const MEASUREMENT& b) {
    if (std::memcmp(a.valueTenths, b.valueTenths, sizeof a.valueTenths) != 0) return false;
    if (std::memcmp(a.channelValue, b.channelValue, sizeof a.channelValue) != 0) return false;
    for (int s = 0; s < kSlaveCount; ++s) {
        const SlaveRecord& x = a.slaveRecords[s];
        const SlaveRecord& y = b.slaveRecords[s];
        if (x.recordText != y.recordText || x.cjSampleIndex != y.cjSampleIndex ||
            x.coldJunction != y.coldJunction || x.cjSamples != y.cjSamples)
            return false;
    }
    return true;
}

}  // namespace

TEST(RecordFields, Encodings) {
    struct Count {
        const char* text;
        int16_t raw;
    };
    // Each character counts as its code minus '0', so ':' to '?' are 10 to 15, and the sum is kept
    // as a signed 16-bit number: "?<22" is 15, 12, 2, 2, or 64546, which wraps to -990. Byte 255
    // gives 207 x 4369 = 904383, which wraps to -13121.
    const Count counts[] = {
        {"0080", 128},
        {"????", -1},
        {"?<22", -990},
        {"7???", 32767},
        {"8000", -32768},
        {"2000", 8192},
        {"0000", 0},
        {"////", -4369},               // '/' is digit -1: not validated, the formula applies
        {"\xff\xff\xff\xff", -13121},  // byte 255 is digit 207 (character codes are unsigned)
    };
    for (const auto& tc : counts) EXPECT_EQ(channelField(tc.text, 0), tc.raw) << tc.text;
    EXPECT_EQ(channelField("V19000080", 5), 128);

    EXPECT_EQ(coldJunctionField("1900", 0), 25.0);
    EXPECT_EQ(coldJunctionField("1980", 0), 25.5);
    EXPECT_EQ(coldJunctionField("????", 0), 255.0 + 255.0 / 256.0);
    EXPECT_EQ(coldJunctionField("0001", 0), 1.0 / 256.0);

    // A field cut short has no reading.
    EXPECT_FALSE(channelField("008", 0));
    EXPECT_FALSE(channelField("V1900008", 5));
    // The offset is past the end here; an unsigned size minus offset would wrap to a huge length
    // and let the read through.
    EXPECT_FALSE(channelField("0080", 5));
    EXPECT_FALSE(coldJunctionField("V190", 1));
    EXPECT_FALSE(coldJunctionField("", 0));
}

TEST(RecordFields, TenthsTruncateTowardZeroIntoSixteenBits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int16_t tenths;
    };
    // The value is multiplied by ten, cut to an integer and reduced to its low 16 bits: 3276.8
    // becomes 32768 and wraps to -32768, and 123456789.0 becomes 1234567890, which leaves 722.
    // Casting such doubles straight to int16_t is undefined in C++. When the product is not
    // finite, as for the largest double, the result is kNoValue.
    const Case cases[] = {
        {-12.37, -123},   {49.975, 499},      {49.462, 494},
        {0.04, 0},        {-0.05, 0},         {-0.0, 0},
        {-99.9, -999},    {-99.5, -995},      {3276.7, 32767},
        {3276.8, -32768}, {-3276.8, -32768},  {-3276.9, 32767},
        {6553.6, 0},      {123456789.0, 722}, {-123456789.0, -722},
        {1e20, 0},        {-1e300, 0},        {std::numeric_limits<double>::max(), kNoValue},
        {inf, kNoValue},  {-inf, kNoValue},   {std::numeric_limits<double>::quiet_NaN(), kNoValue},
    };
    for (const auto& tc : cases) EXPECT_EQ(toTenths(tc.value), tc.tenths) << tc.value;
}

TEST_F(Decode, ConversionAndCalibrationTable) {
    struct Case {
        const char* name;
        char type;
        const char* channel;
        double slaveGain, slaveOffset, channelGain, channelOffset;
        int16_t tenths;
        double value;  // channelValue afterwards
    };
    // Raw 8192 and 12288 correspond to inputs 20.1216 and 30.1824 of the 'T' characteristic,
    // 0.00245625 per count. The calibrated 'c' row shows the order: 24.975 x 2.0 + 1.5 = 51.45,
    // and the cold junction 25.0 then gives 76.45; adding it first would give 101.45.
    const Case cases[] = {
        {"V 2.0 mV", 'V', "0080", 1, 0, 1, 0, 494, 49.462},
        {"C decodes as V", 'C', "0080", 1, 0, 1, 0, 494, 49.462},
        {"v 1.5 mV", 'v', "0080", 1, 0, 1, 0, 373, 37.30125},
        {"D decodes as v", 'D', "0080", 1, 0, 1, 0, 373, 37.30125},
        {"c 1.0 mV plus CJ", 'c', "0080", 1, 0, 1, 0, 499, 49.975},
        {"T raw 8192", 'T', "2000", 1, 0, 1, 0, -503, -50.335961792512},
        {"T raw 12288", 'T', "3000", 1, 0, 1, 0, 524, 52.40598381568},
        {"slave gain and offset", 'V', "0080", 2.0, 1.5, 1, 0, 1004, 100.424},
        {"all four", 'V', "0080", 2.0, 1.5, 0.5, -0.25, 507, 50.712},
        {"c calibrated before CJ", 'c', "0080", 2.0, 1.5, 1, 0, 764, 76.45},
        {"under-range uncalibrated", 'V', "?>00", 2.0, 1.5, 3, 4, -999, -99.9},
        {"over-range uncalibrated", 'V', "0?00", 2.0, 1.5, 3, 4, -995, -99.5},
        {"c under-range without CJ", 'c', "?>00", 2.0, 1.5, 1, 0, -999, -99.9},
        {"T over-range", 'T', "7???", 2.0, 1.5, 1, 0, -995, -99.5},
        {"A ignores calibration", 'A', "0080", 2.0, 1.5, 3, 4, 494, 0.0},
        {"A converts -990", 'A', "?<22", 1, 0, 1, 0, -999, 0.0},
    };
    for (const auto& tc : cases) {
        m = std::make_unique<MEASUREMENT>();
        m->slaveGain[kSlave] = tc.slaveGain;
        m->slaveOffset[kSlave] = tc.slaveOffset;
        for (int c = 0; c < kChannelCount; ++c) {
            m->channelGain[kSlave][c] = tc.channelGain;
            m->channelOffset[kSlave][c] = tc.channelOffset;
        }
        decode(makeRecord(tc.type, "1900", tc.channel));
        for (int c = 0; c < kChannelCount; ++c) {
            EXPECT_EQ(tenths()[c], tc.tenths) << tc.name << " channel " << c;
            EXPECT_NEAR(m->channelValue[kSlave][c], tc.value, 1e-9) << tc.name << " channel " << c;
        }
        if (tc.value == -99.9 || tc.value == -99.5) {
            EXPECT_EQ(m->channelValue[kSlave][0], tc.value) << tc.name;  // the exact constant
        }
        EXPECT_EQ(rec().coldJunction, 25.0) << tc.name;
        // A new store already has a cold junction of 25.0, so only the index shows whether the
        // field was entered: it goes from -1 to 0, and stays -1 for 'T'.
        EXPECT_EQ(rec().cjSampleIndex, tc.type == 'T' ? -1 : 0) << tc.name;
        EXPECT_EQ(m->valueTenths[kSlave - 1][0], kNoValue) << tc.name;  // neighbours untouched
        EXPECT_EQ(m->valueTenths[kSlave + 1][0], kNoValue) << tc.name;
    }
}

TEST_F(Decode, ColdJunctionRingAverage) {
    decode(makeRecord('V', "1980", "0080"));
    EXPECT_EQ(rec().coldJunction, 25.5);
    // The first reading fills all ten slots, so the average is not pulled towards start-up values.
    // The index becomes 0, and the second reading overwrites slot 0.
    for (double slot : rec().cjSamples) EXPECT_EQ(slot, 25.5);
    EXPECT_EQ(rec().cjSampleIndex, 0);

    decode(makeRecord('v', "1900", "0080"));
    EXPECT_EQ(rec().cjSamples[0], 25.0);
    EXPECT_EQ(rec().cjSamples[1], 25.5);
    EXPECT_EQ(rec().cjSampleIndex, 1);
    EXPECT_DOUBLE_EQ(rec().coldJunction, 25.45);
    // (25.0 + 9 x 25.5) / 10: the slots are summed and divided once, which exact equality pins
    // down to the last bit.
    EXPECT_EQ(rec().coldJunction, 254.5 / 10);

    // Ten more readings wrap the ring back to slot 1.
    for (int i = 0; i < kColdJunctionSamples; ++i) enterColdJunction(rec(), i);
    EXPECT_EQ(rec().cjSampleIndex, 1);
    EXPECT_EQ(rec().cjSamples[0], 9.0);
    EXPECT_EQ(rec().cjSamples[1], 0.0);
    EXPECT_EQ(m->slaveRecords[kSlave + 1].cjSampleIndex, -1);
}

TEST_F(Decode, ColdJunctionSumsInSlotOrder) {
    enterColdJunction(rec(), 1.0);
    // Slots: 1e16, then nine times 1.0. In slot order each 1.0 is lost to rounding; summed
    // oldest-first or backwards the ones would add up to 8.
    EXPECT_EQ(enterColdJunction(rec(), 1e16), 1e16 / 10);
}

TEST_F(Decode, NoSensorCodeKeepsTheChannel) {
    for (char type : kCheckedTypes) {
        m = std::make_unique<MEASUREMENT>();
        std::string record = makeRecord(type, "1900", "0080");
        record.replace(channelAt(type, 3), 4, "?<22");
        setAll(kMarker);
        m->channelValue[kSlave][3] = 7.0;
        decode(record);
        EXPECT_EQ(tenths()[3], kMarker) << type;
        EXPECT_EQ(m->channelValue[kSlave][3], 7.0) << type;
        EXPECT_NE(tenths()[2], kMarker) << type;
        EXPECT_NE(tenths()[4], kMarker) << type;
    }
}

TEST_F(Decode, CommunicationFailureStoresNoValueButMovesColdJunction) {
    for (char type : kAllTypes) {
        MEASUREMENT healthy;
        healthy.slaveRecords[kSlave].recordText = makeRecord(type, "1980", "0080");
        healthy.decodeRecord(kSlave);

        m = std::make_unique<MEASUREMENT>();
        m->commErrorFlags = kErrRecordLine1;
        setAll(kMarker);
        decode(makeRecord(type, "1980", "0080"));
        for (int c = 0; c < kChannelCount; ++c) {
            // Type 'A' knows nothing of the error state.
            EXPECT_EQ(tenths()[c], type == 'A' ? healthy.valueTenths[kSlave][c] : kNoValue) << type;
        }
        // 25.5 differs from the initial 25.0, so entering the reading is visible. It goes in even
        // when the channels get kNoValue, which keeps the average current through a failure.
        EXPECT_EQ(rec().coldJunction, type == 'T' ? 25.0 : 25.5) << type;
    }
}

TEST_F(Decode, TypeCDropsItsLetter) {
    decode(makeRecord('c', "1900", "0080", 'T'));
    EXPECT_EQ(rec().recordText, makeRecord('c', "1900", "0080", 'T').substr(1));
    EXPECT_EQ(rec().recordText.front(), 'T');
    // With its letter gone the stored text starts with 'T', and the line is then printed as for a
    // 'T' record, without the cold junction.
    EXPECT_EQ(m->formatValueLine(kSlave).substr(0, 9), "WART 499 ");

    decode(makeRecord('c', "1900", "0080", '0'));
    EXPECT_EQ(m->formatValueLine(kSlave).substr(0, 12), "WART 25  499");

    // Characters 2 to 201 are kept.
    const std::string longRecord = makeRecord('c', "1900", "0080") + std::string(180, '5');
    decode(longRecord);
    EXPECT_EQ(rec().recordText, longRecord.substr(1, 200));
    EXPECT_EQ(tenths()[15], 499);
}

TEST_F(Decode, TypeTLeavesTheColdJunction) {
    decode(makeRecord('V', "1980", "0080"));
    const SlaveRecord before = rec();
    decode(makeRecord('T', "", "2000"));
    EXPECT_EQ(rec().coldJunction, before.coldJunction);
    EXPECT_EQ(rec().cjSampleIndex, before.cjSampleIndex);
    EXPECT_EQ(rec().cjSamples, before.cjSamples);
    std::string expected = "WART";
    for (int c = 0; c < kChannelCount; ++c) expected += (c == 0 ? " -503" : "  -503");
    EXPECT_EQ(m->formatValueLine(kSlave), expected);
}

TEST_F(Decode, UnknownTypeChangesNothing) {
    decode(makeRecord('V', "1980", "0080"));
    // The record in the loop holds 25.0 where the ring holds 25.5, so an entry into the ring would
    // show in the comparison. Letter case counts: 'a', 't' and 'd' are unknown although 'A', 'T'
    // and 'D' are types.
    for (char type : {'X', 'a', 't', 'd', '0', ' ', '\0', '\xC0'}) {
        rec().recordText = makeRecord('V', "1900", "0080");
        rec().recordText[0] = type;
        const MEASUREMENT before = *m;
        m->decodeRecord(kSlave);
        EXPECT_TRUE(sameStore(before, *m)) << int(type);
    }
}

TEST_F(Decode, EmptyRecordMeansNoValue) {
    setAll(kMarker);
    m->valueTenths[kSlave + 1][0] = kMarker;
    decode("");
    // A record cut right after its letter keeps the old values instead.
    for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(tenths()[c], kNoValue);
    EXPECT_EQ(m->valueTenths[kSlave + 1][0], kMarker);
    EXPECT_EQ(rec().cjSampleIndex, -1);
    EXPECT_EQ(rec().coldJunction, 25.0);
}

TEST_F(Decode, HugeOrInvalidCalibrationGivesNoValue) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double gain : {inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        m = std::make_unique<MEASUREMENT>();
        m->slaveGain[kSlave] = gain;
        m->channelGain[kSlave][0] = 1e300;  // 1e300 x 1e300 overflows too
        decode(makeRecord('V', "1900", "0080"));
        // Channel 0 alone has the second huge gain. With 1e300 once, the product stays finite, and
        // toTenths stores its low 16 bits rather than kNoValue.
        EXPECT_EQ(tenths()[0], kNoValue) << gain;
    }
}

// Every prefix of a record: a channel whose field is complete is decoded, the others keep
// their value; the cold junction moves only when its field is complete.
TEST_F(Decode, RecordsCutAtEveryLength) {
    for (char type : kAllTypes) {
        std::string full = makeRecord(type, "1980", "0000");
        for (int c = 0; c < kChannelCount; ++c)
            full.replace(channelAt(type, c), 4, countField(int16_t(64 * c)));
        MEASUREMENT reference;
        reference.slaveRecords[kSlave].recordText = full;
        reference.decodeRecord(kSlave);

        // Starts at 1 because an empty record has its own rule and sets the channels to kNoValue.
        for (std::size_t length = 1; length <= full.size(); ++length) {
            m = std::make_unique<MEASUREMENT>();
            setAll(kMarker);
            const std::string cut = full.substr(0, length);
            ASSERT_NO_THROW(decode(cut));
            for (int c = 0; c < kChannelCount; ++c) {
                const bool complete = channelAt(type, c) + 4 <= length;
                EXPECT_EQ(tenths()[c], complete ? reference.valueTenths[kSlave][c] : kMarker)
                    << type << " length " << length << " channel " << c;
            }
            const bool cjComplete = type != 'T' && coldJunctionAt(type) + 4 <= length;
            EXPECT_EQ(rec().coldJunction, cjComplete ? 25.5 : 25.0) << type << " length " << length;
            if (type == 'c') {
                EXPECT_EQ(rec().recordText, cut.substr(1)) << length;
            }
        }
    }
}

TEST_F(Decode, RandomBytesStayInsideTheTables) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 260), pick(0, 9);
    for (int i = 0; i < 20000; ++i) {
        std::string record(length(random), '\0');
        for (char& ch : record) ch = static_cast<char>(byte(random));
        // Seven in ten non-empty records, on average, get a known type letter; purely random first
        // bytes would mostly name no type and test little.
        if (!record.empty() && pick(random) < 7) record[0] = kAllTypes[pick(random) % 7];
        const char type = record.empty() ? '\0' : record[0];
        setAll(kMarker);
        ASSERT_NO_THROW(decode(record));
        ASSERT_EQ(m->valueTenths[kSlave + 1][0], kNoValue);
        if (type == 'c') {
            EXPECT_LE(rec().recordText.size(), 200u);
        }
        if (type == 'c') continue;  // adds a cold junction of any size: every 16-bit value is possible
        for (int c = 0; c < kChannelCount; ++c) {
            // Uncalibrated results lie within the characteristics' ranges, or are a code,
            // or the previous value.
            const int16_t v = tenths()[c];
            const bool plausible = v == kMarker || v == kUnderRange || v == kOverRange || v == kNoValue ||
                                   (v >= -910 && v <= 6000);
            ASSERT_TRUE(plausible) << "value " << v << " type " << int(type);
        }
    }
}

TEST_F(Decode, FormatValueLine) {
    decode(makeRecord('V', "1900", "0080"));
    std::string expected = "WART 25";
    for (int c = 0; c < kChannelCount; ++c) expected += "  494";
    EXPECT_EQ(m->formatValueLine(kSlave), expected);

    SeparatorGuard comma(',');
    // Set directly, past the ring: the line prints this stored average, not one recomputed from
    // the slots. The text still starts with 'V', so the cold junction is shown.
    rec().coldJunction = 25.45;
    const int16_t values[kChannelCount] = {-1000, -999, -995, 0,  32767, -32768, 1,  -1,
                                           7,     8,    9,    10, 11,    12,     13, 14};
    std::memcpy(m->valueTenths[kSlave], values, sizeof values);
    EXPECT_EQ(m->formatValueLine(kSlave),
              "WART 25,45  -1000  -999  -995  0  32767  -32768  1  -1  7  8  9  10  11  12  13  14");
    // A third shows the precision: fifteen significant digits.
    rec().coldJunction = 1.0 / 3.0;
    EXPECT_EQ(m->formatValueLine(kSlave).substr(0, 24), "WART 0,333333333333333  ");
}
