// Channel decoding: a controller record into 16 values in tenths of a degree, with the
// cold-junction average and the calibration of the slave configuration file.
#include "characteristic.h"
#include "measurement.h"
#include "number_text.h"
#include "record_fields.h"

#include <cmath>
#include <cstdio>

namespace pelvan {

namespace {

constexpr int kDigitBase = 48;  // character code of digit 0
constexpr double kFractionSteps = 256.0;

// Reference-junction compensation in the voltage domain: CJ x 0.0404 - 0.01 mV (25 C: 1.000 mV).
constexpr double kCjMillivoltsPerDegree = 0.0404;
constexpr double kCjMillivoltOffset = 0.01;

// A type 'c' record loses its type letter and keeps at most this many characters.
constexpr std::size_t kShortenedRecordLength = 200;

// Field positions (0-based) of the record types.
constexpr std::size_t kColdJunctionAt = 1;         // 'V', 'C', 'v', 'D', 'A'
constexpr std::size_t kColdJunctionAtTypeC = 2;    // 'c', before shortening
constexpr std::size_t kFirstChannelAt = 5;         // 'V', 'C', 'v', 'D', 'A'; 'c' after shortening
constexpr std::size_t kFirstChannelAtTypeT = 1;    // 'T'

int digit(char ch) { return static_cast<unsigned char>(ch) - kDigitBase; }

bool isRecordType(char type) {
    switch (type) {
        case 'T': case 'c': case 'V': case 'C': case 'v': case 'D': case 'A': return true;
        default: return false;
    }
}

// The input of the characteristic for a channel's raw count; cj is the averaged cold junction.
double characteristicInput(char type, int16_t raw, double cj) {
    switch (type) {
        case 'T': return raw / 32.0 / 10.0 * 0.786;
        case 'c': return raw / 128.0;  // uncompensated; the cold junction is added to the result
        case 'v':
        case 'D': return raw / 256.0 + cj * kCjMillivoltsPerDegree - kCjMillivoltOffset;
        default: return raw / 128.0 + cj * kCjMillivoltsPerDegree - kCjMillivoltOffset;  // 'V' 'C' 'A'
    }
}

}  // namespace

std::optional<int16_t> channelField(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < kFieldWidth) return std::nullopt;
    const int value = ((digit(text[at]) * 16 + digit(text[at + 1])) * 256) +
                      digit(text[at + 2]) * 16 + digit(text[at + 3]);
    // Modulo 65536 as two's complement.
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

std::optional<double> coldJunctionField(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < kFieldWidth) return std::nullopt;
    const int whole = digit(text[at]) * 16 + digit(text[at + 1]);
    const int fraction = digit(text[at + 2]) * 16 + digit(text[at + 3]);
    return whole + fraction / kFractionSteps;
}

int16_t toTenths(double value) {
    const double whole = std::trunc(value * 10.0);
    if (!std::isfinite(whole)) return kNoValue;
    // fmod is exact and leaves |low| < 65536, so the conversion below is always in range.
    const double low = std::fmod(whole, 65536.0);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(low)));
}

double MEASUREMENT::averageColdJunction(int s, double t) {
    SlaveRecord& rec = slaveRecords[s];
    if (rec.cjSampleIndex < 0) {
        rec.cjSamples.fill(t);
        rec.cjSampleIndex = 0;
    } else {
        rec.cjSamples[rec.cjSampleIndex] = t;
        if (++rec.cjSampleIndex == kColdJunctionSamples) rec.cjSampleIndex = 0;
    }
    double sum = 0.0;
    for (double sample : rec.cjSamples) sum += sample;  // slot order 0..9
    return sum / kColdJunctionSamples;
}

void MEASUREMENT::decodeRecord(int s) {
    SlaveRecord& rec = slaveRecords[s];
    std::string& text = rec.recordText;
    int16_t* tenths = valueTenths[s];

    // An empty record carries no reading at all.
    if (text.empty()) {
        for (int c = 0; c < kChannelCount; ++c) tenths[c] = kNoValue;
        return;
    }
    const char type = text.front();
    if (!isRecordType(type)) return;

    // The cold junction enters the average whatever the communication state.
    if (type != 'T') {
        const auto t = coldJunctionField(text, type == 'c' ? kColdJunctionAtTypeC : kColdJunctionAt);
        if (t) rec.coldJunction = averageColdJunction(s, *t);
    }
    if (type == 'c') {
        text.erase(0, 1);  // in place: never allocates
        if (text.size() > kShortenedRecordLength) text.resize(kShortenedRecordLength);
    }

    const char kind = type == 'T' ? 'T' : 'K';
    const std::size_t firstChannel = type == 'T' ? kFirstChannelAtTypeT : kFirstChannelAt;
    const bool raw = type == 'A';  // no error state, no no-sensor code, no calibration

    for (int c = 0; c < kChannelCount; ++c) {
        if (!raw && commErrorFlags != 0) {
            tenths[c] = kNoValue;
            continue;
        }
        // A field cut short by a short record leaves the channel as it is, like the no-sensor code.
        const auto count = channelField(text, firstChannel + kFieldWidth * c);
        if (!count || (!raw && *count == kNoSensor)) continue;

        double v = convertCharacteristic(characteristicInput(type, *count, rec.coldJunction), kind);
        if (raw) {
            tenths[c] = toTenths(v);
            continue;
        }
        channelValue[s][c] = v;
        if (v == kBelowRange || v == kAboveRange) {
            tenths[c] = v == kBelowRange ? kUnderRange : kOverRange;
            continue;
        }
        v = v * slaveGain[s] * channelGain[s][c] + slaveOffset[s] + channelOffset[s][c];
        channelValue[s][c] = v;
        if (type == 'c') {
            v = v + rec.coldJunction;
            channelValue[s][c] = v;
        }
        tenths[c] = toTenths(v);
    }
}

std::string MEASUREMENT::formatValueLine(int s) const {
    const SlaveRecord& rec = slaveRecords[s];
    std::string line = "WART ";
    if (rec.recordText.empty() || rec.recordText.front() != 'T') {
        line += formatGeneral(rec.coldJunction);
        line += "  ";
    }
    for (int c = 0; c < kChannelCount; ++c) {
        char number[8];
        std::snprintf(number, sizeof number, "%hd", valueTenths[s][c]);
        line += number;
        line += "  ";
    }
    // Trailing blanks and control characters go; the line always begins with "WART".
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    return line;
}

}  // namespace pelvan
