// Channel decoding: a controller record into 16 values in tenths of a degree, with the
// cold-junction average and the calibration of the slave configuration file.
#include "store/decode.h"

#include "store/characteristic.h"
#include "base/number_text.h"
#include "store/record_fields.h"

#include <cstdio>

namespace pelvan {

namespace {

// Reference-junction compensation in the voltage domain: CJ x 0.0404 - 0.01 mV (25 C: 1.000 mV).
constexpr double kCjMillivoltsPerDegree = 0.0404;
constexpr double kCjMillivoltOffset = 0.01;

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

// The cold-junction reading of a record line of a known type; empty for type 'T' and for a
// field cut short.
std::optional<double> coldJunctionReading(std::string_view text, char type) {
    if (type == 'T') return std::nullopt;
    return coldJunctionField(text, coldJunctionFieldAt(type));
}

// Channel c of a record of `type` with raw count `count` into `readings`, with the averaged cold
// junction `cj`. The caller has ruled out the communication failure and the no-sensor code.
void decodeChannel(const SlaveReadings& readings, int c, char type, int16_t count, double cj,
                   const SlaveCalibration& calibration) {
    double v = convertCharacteristic(characteristicInput(type, count, cj), type == 'T' ? 'T' : 'K');
    if (type == 'A') {  // raw: no calibration, no degrees
        readings.tenths[c] = toTenths(v);
        return;
    }
    if (v == kBelowRange || v == kAboveRange) {  // the constants stay uncalibrated
        readings.degrees[c] = v;
        readings.tenths[c] = v == kBelowRange ? kUnderRange : kOverRange;
        return;
    }
    v = v * calibration.gain * calibration.channelGain[c] + calibration.offset + calibration.channelOffset[c];
    if (type == 'c') v = v + cj;
    readings.degrees[c] = v;
    readings.tenths[c] = toTenths(v);
}

}  // namespace

double enterColdJunction(ColdJunctionHistory& history, double t) {
    if (history.cjSampleIndex < 0) {
        history.cjSamples.fill(t);
        history.cjSampleIndex = 0;
    } else {
        history.cjSamples[history.cjSampleIndex] = t;
        if (++history.cjSampleIndex == kColdJunctionSamples) history.cjSampleIndex = 0;
    }
    double sum = 0.0;
    for (double sample : history.cjSamples) sum += sample;  // slot order 0..9
    return sum / kColdJunctionSamples;
}

void decodeRecordText(std::string_view text, const SlaveCalibration& calibration, bool commFailed,
                      const SlaveReadings& readings) {
    if (text.empty()) {  // an empty record carries no reading at all
        for (int16_t& tenths : readings.tenths) tenths = kNoValue;
        return;
    }
    const char type = text.front();
    if (!isRecordType(type)) return;

    ColdJunctionHistory& history = readings.history;
    if (const auto t = coldJunctionReading(text, type)) history.coldJunction = enterColdJunction(history, *t);
    const bool checked = type != 'A';  // type 'A' knows no error state and no no-sensor code
    for (int c = 0; c < kChannelCount; ++c) {
        if (checked && commFailed) {
            readings.tenths[c] = kNoValue;
            continue;
        }
        const auto count = channelField(text, firstChannelFieldAt(type) + kFieldWidth * c);
        if (!count || (checked && *count == kNoSensor)) continue;
        decodeChannel(readings, c, type, *count, history.coldJunction, calibration);
    }
}

void shortenDecodedRecord(std::string& text) {
    if (text.empty() || text.front() != 'c') return;
    text.erase(0, 1);  // in place: never allocates
    if (text.size() > kShortenedRecordLength) text.resize(kShortenedRecordLength);
}

std::string valueLine(std::string_view recordText, double coldJunction,
                      std::span<const int16_t, kChannelCount> tenths) {
    std::string line = "WART ";
    if (recordText.empty() || recordText.front() != 'T') {
        line += formatGeneral(coldJunction);
        line += "  ";
    }
    for (int16_t value : tenths) {
        char number[8];
        std::snprintf(number, sizeof number, "%hd", value);
        line += number;
        line += "  ";
    }
    // Trailing blanks and control characters go; the line always begins with "WART".
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    return line;
}

}  // namespace pelvan
