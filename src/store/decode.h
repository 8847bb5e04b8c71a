// Channel decoding as functions over values: a controller record line and a slave's calibration
// in; the channels' tenths of a degree, their degree values and the cold-junction history of the
// slave, given as views, updated. Nothing here allocates, except valueLine, which builds a string.
#pragma once

#include "store/measurement.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelvan {

// One slave's calibration: a degree value v of channel c becomes
// v x gain x channelGain[c] + offset + channelOffset[c].
struct SlaveCalibration {
    double gain;
    double offset;
    std::span<const double, kChannelCount> channelGain;
    std::span<const double, kChannelCount> channelOffset;
};

// What decoding writes for one slave: views of its channel tables and its cold-junction
// history. A channel the record does not give keeps its values.
struct SlaveReadings {
    std::span<int16_t, kChannelCount> tenths;  // tenths of a degree or a value code
    std::span<double, kChannelCount> degrees;  // degrees C (or a range constant)
    ColdJunctionHistory& history;
};

// Decodes a record line as received (offset 0 the type letter) with the slave's
// `calibration` into `readings`; `commFailed`: the turn that read it had a communication
// failure. Writes nothing but `readings` and never allocates.
// - An empty line: every channel's tenths kNoValue.
// - An unknown type letter: nothing at all.
// - Any other type but 'T' enters its cold-junction reading into the history first, whatever
//   `commFailed` says; the new average (history.coldJunction) is the one the channels use.
// - commFailed, type other than 'A': every channel's tenths kNoValue.
// - A channel field cut short, or (type other than 'A') holding kNoSensor: the channel is kept.
// - Type 'A': the characteristic's result in tenths; no calibration, degrees kept.
// - Otherwise a range constant gives kUnderRange / kOverRange and the constant as degrees;
//   any other value is calibrated (type 'c' then adds the cold junction) and gives both.
void decodeRecordText(std::string_view text, const SlaveCalibration& calibration, bool commFailed,
                      const SlaveReadings& readings);

// Enters the reading `t` into the history's ring (the first reading fills every slot) and
// returns the average of the ring, summed in slot order. history.coldJunction is left as it is.
double enterColdJunction(ColdJunctionHistory& history, double t);

// A type 'c' record line, once decoded, without its type letter and cut to
// kShortenedRecordLength characters; in place, never allocates. Other lines stay as they are.
void shortenDecodedRecord(std::string& text);

// The "WART ..." line of the event log: the cold junction (left out when `recordText` is a type
// 'T' record) and the 16 tenths, two blanks apart; no trailing blanks or control characters.
std::string valueLine(std::string_view recordText, double coldJunction,
                      std::span<const int16_t, kChannelCount> tenths);

}  // namespace pelvan
