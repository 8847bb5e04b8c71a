// Channel decoding as functions over values: a controller record line, a slave's calibration
// and cold-junction history in; the channels' tenths of a degree, their degree values and the
// new history out. Nothing here allocates, except valueLine, which builds a string.
#pragma once

#include "measurement.h"

#include <array>
#include <cstdint>
#include <optional>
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

// What one record says about a slave. An empty channel entry leaves the stored value as it is.
struct DecodedRecord {
    std::array<std::optional<int16_t>, kChannelCount> tenths;  // tenths of a degree or a value code
    std::array<std::optional<double>, kChannelCount> degrees;  // degrees C (or a range constant)
    ColdJunctionHistory coldJunction;  // the history with the record's reading entered
};

// Decodes a record line as received (position 0 the type letter) for a slave with `history`
// and `calibration`; `commFailed`: the turn that read it had a communication failure.
// - An empty line: every channel kNoValue, the history unchanged.
// - An unknown type letter: nothing at all (every entry empty, the history unchanged).
// - Any other type but 'T' enters its cold-junction reading into the history first, whatever
//   `commFailed` says; the new average is the one the channels use.
// - commFailed, type other than 'A': every channel kNoValue, no degrees.
// - A channel field cut short, or (type other than 'A') holding kNoSensor: the channel stays empty.
// - Type 'A': the characteristic's result in tenths, no calibration, no degrees.
// - Otherwise a range constant gives kUnderRange / kOverRange and the constant as degrees;
//   any other value is calibrated (type 'c' then adds the cold junction) and gives both.
DecodedRecord decodeRecordText(std::string_view text, const ColdJunctionHistory& history,
                               const SlaveCalibration& calibration, bool commFailed);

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
