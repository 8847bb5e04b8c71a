// Field encodings of a record line, and the inverse of the gateway's channel decoding:
// which raw reading makes the gateway show a wanted temperature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelvan::sim {

constexpr int16_t kNoSensorRaw = -990;  // field "?<22": the gateway keeps the channel's value
constexpr double kMaxColdJunction = 255.0 + 255.0 / 256.0;  // largest the field can carry

// Four characters, high digit first, each digit written as the character 48 + digit.
std::string encodeChannelField(int16_t raw);
// Whole degrees in the first two digits, 1/256 degree in the last two; 0 <= celsius < 256.
std::string encodeColdJunctionField(double celsius);
// The cold-junction temperature as the field carries it: rounded to 1/256 degree.
double quantiseColdJunction(double celsius);

// What the gateway computes for one channel field of a record of this type (gain 1, offset 0,
// a cold junction that has been `coldJunction` for the last ten records), before the
// conversion to tenths: degrees C, or the characteristic's codes -99.9 and -99.5.
double gatewayChannelValue(char type, int raw, double coldJunction);
// Tenths of a degree as the gateway stores them: truncated toward zero, low 16 bits.
int16_t gatewayTenths(double value);

// Picks raw readings for one record type and one cold-junction temperature.
// Built by decoding every 16-bit raw value once, so the choice is the best there is:
// the raw value whose decoded value lies nearest the middle of the wanted tenths' interval.
class ChannelEncoder {
public:
    ChannelEncoder(char type, double coldJunction);

    // The raw value whose decoded tenths are round(celsius * 10); when no raw value gives
    // those tenths, the one giving the nearest tenths that can be shown. Temperatures below or
    // above the shown range give the under-range or over-range reading.
    int16_t rawFor(double celsius) const;
    int16_t underRangeRaw() const { return underRaw_; }
    int16_t overRangeRaw() const { return overRaw_; }
    // The range of tenths that a valid reading can show.
    int minTenths() const { return minTenths_; }
    int maxTenths() const { return minTenths_ + static_cast<int>(rawByTenths_.size()) - 1; }

private:
    int minTenths_ = 0;
    std::vector<int16_t> rawByTenths_;  // index: tenths - minTenths_; nearest shown tenths filled in
    int16_t underRaw_ = 0;
    int16_t overRaw_ = 0;
};

// One encoder per (type, cold junction), built on first use and kept.
const ChannelEncoder& channelEncoder(char type, double coldJunction);

}  // namespace pelvan::sim
