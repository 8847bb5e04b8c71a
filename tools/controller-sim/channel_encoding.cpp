#include "channel_encoding.h"

#include "store/characteristic.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace pelvan::sim {

namespace {

constexpr int kDigitBase = 48;  // a digit d is written as the character 48 + d
constexpr int kFractionSteps = 256;
// A decoded value this close to a tenths boundary could fall on either side of it if the
// gateway rounded its arithmetic differently; such raw values are not chosen.
constexpr double kBoundaryMargin = 1e-9;

char digitChar(int digit) { return static_cast<char>(kDigitBase + digit); }

bool isCode(double v) { return v == kBelowRange || v == kAboveRange; }

// Types that decode alike share one encoder.
char decodingGroup(char type) {
    switch (type) {
        case 'V':
        case 'C':
        case 'A': return 'V';
        case 'v':
        case 'D': return 'v';
        case 'T':
        case 'c': return type;
        default: throw std::invalid_argument(std::string("unknown record type '") + type + "'");
    }
}

// The middle of the interval of values that truncate to `tenths` (times ten).
double middleOf(int tenths) {
    if (tenths > 0) return tenths + 0.5;
    if (tenths < 0) return tenths - 0.5;
    return 0.0;
}

}  // namespace

std::string encodeChannelField(int16_t raw) {
    const auto bits = static_cast<uint16_t>(raw);
    std::string field(4, '0');
    for (int i = 0; i < 4; ++i) field[i] = digitChar((bits >> (12 - 4 * i)) & 0xF);
    return field;
}

double quantiseColdJunction(double celsius) {
    if (!(celsius >= 0.0 && celsius <= kMaxColdJunction + 0.5 / kFractionSteps))
        throw std::invalid_argument("cold-junction temperature out of 0..255.996");
    const long steps = std::lround(celsius * kFractionSteps);
    return static_cast<double>(std::min(steps, 255L * kFractionSteps + 255)) / kFractionSteps;
}

std::string encodeColdJunctionField(double celsius) {
    const long steps = std::lround(quantiseColdJunction(celsius) * kFractionSteps);
    const int whole = static_cast<int>(steps / kFractionSteps);
    const int fraction = static_cast<int>(steps % kFractionSteps);
    return {digitChar(whole >> 4), digitChar(whole & 0xF), digitChar(fraction >> 4),
            digitChar(fraction & 0xF)};
}

double gatewayChannelValue(char type, int raw, double coldJunction) {
    switch (type) {
        case 'T': return convertCharacteristic(raw / 32.0 / 10.0 * 0.786, 'T');
        case 'c': {
            // Converted uncompensated; the cold junction is added to the temperature.
            const double v = convertCharacteristic(raw / 128.0, 'K');
            return isCode(v) ? v : v + coldJunction;
        }
        case 'V':
        case 'C':
        case 'A': return convertCharacteristic(raw / 128.0 + coldJunction * 0.0404 - 0.01, 'K');
        case 'v':
        case 'D': return convertCharacteristic(raw / 256.0 + coldJunction * 0.0404 - 0.01, 'K');
        default: throw std::invalid_argument(std::string("unknown record type '") + type + "'");
    }
}

int16_t gatewayTenths(double value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(value * 10.0)));
}

ChannelEncoder::ChannelEncoder(char type, double coldJunction) {
    constexpr int kNone = std::numeric_limits<int>::min();
    // Best raw value per shown tenths, keyed by tenths; found by decoding every raw value.
    std::map<int, std::pair<int, double>> best;  // tenths -> (raw, distance from the middle)
    int under = kNone, over = kNone;
    for (int raw = std::numeric_limits<int16_t>::min(); raw <= std::numeric_limits<int16_t>::max(); ++raw) {
        if (raw == kNoSensorRaw) continue;
        const double v = gatewayChannelValue(type, raw, coldJunction);
        if (v == kBelowRange) {
            under = raw;  // the last one below the range: a reading just under it
            continue;
        }
        if (v == kAboveRange) {
            if (over == kNone) over = raw;  // the first one above the range
            continue;
        }
        const double scaled = v * 10.0;
        const int tenths = gatewayTenths(v);
        if (tenths != 0 && std::abs(scaled - std::round(scaled)) < kBoundaryMargin) continue;
        const double distance = std::abs(scaled - middleOf(tenths));
        auto [it, inserted] = best.try_emplace(tenths, raw, distance);
        if (!inserted && distance < it->second.second) it->second = {raw, distance};
    }
    if (best.empty() || under == kNone || over == kNone)
        throw std::logic_error("the characteristic has no valid or no out-of-range readings");
    underRaw_ = static_cast<int16_t>(under);
    overRaw_ = static_cast<int16_t>(over);

    minTenths_ = best.begin()->first;
    rawByTenths_.assign(best.rbegin()->first - minTenths_ + 1, 0);
    // Tenths that no raw value shows take the raw value of the nearest tenths that one does.
    auto above = best.begin();
    auto below = above;
    for (int t = minTenths_; t <= maxTenths(); ++t) {
        if (above->first < t) below = above++;
        const auto& nearest = (above->first - t < t - below->first) ? above : below;
        rawByTenths_[t - minTenths_] =
            static_cast<int16_t>((above->first == t ? above : nearest)->second.first);
    }
}

int16_t ChannelEncoder::rawFor(double celsius) const {
    const double scaled = std::round(celsius * 10.0);
    if (!(scaled >= minTenths_)) return underRaw_;  // NaN included
    if (scaled > maxTenths()) return overRaw_;
    return rawByTenths_[static_cast<int>(scaled) - minTenths_];
}

const ChannelEncoder& channelEncoder(char type, double coldJunction) {
    static std::mutex mutex;
    static std::map<std::pair<char, long>, std::unique_ptr<ChannelEncoder>> encoders;
    const char group = decodingGroup(type);
    const double cj = quantiseColdJunction(coldJunction);
    // Type 'T' carries no cold junction.
    const long key = group == 'T' ? 0 : std::lround(cj * kFractionSteps);
    std::lock_guard lock(mutex);
    auto& slot = encoders[{group, key}];
    if (!slot) slot = std::make_unique<ChannelEncoder>(group, cj);
    return *slot;
}

}  // namespace pelvan::sim
