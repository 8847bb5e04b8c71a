// The layout of a controller record line, the encodings inside it, and the tenths-of-a-degree
// form of a temperature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelvan {

constexpr std::size_t kFieldWidth = 4;  // characters of a channel or cold-junction field
constexpr int16_t kNoSensor = -990;     // channel field "?<22": no sensor connected

// A type 'c' record, once decoded, loses its type letter and keeps at most this many characters.
constexpr std::size_t kShortenedRecordLength = 200;

// Character positions in a record line are offsets from 0 (the type letter); the controller's
// own documents count the same characters from 1.

// The record types, by the letter at offset 0 of a record line as received.
constexpr bool isRecordType(char type) {
    switch (type) {
        case 'T':
        case 'c':
        case 'V':
        case 'C':
        case 'v':
        case 'D':
        case 'A': return true;
        default: return false;
    }
}

// Offset (from 0) of the cold-junction field in a record line of `type` as received; a type
// 'T' record has none.
constexpr std::size_t coldJunctionFieldAt(char type) { return type == 'c' ? 2 : 1; }

// Offset (from 0) of channel 0's field in a record line of `type` as received; channel c
// follows at firstChannelFieldAt(type) + kFieldWidth x c.
constexpr std::size_t firstChannelFieldAt(char type) {
    if (type == 'T') return 1;
    return coldJunctionFieldAt(type) + kFieldWidth;
}

// Every 4-bit digit is one character of code 48 + digit, so 10..15 appear as ':' .. '?'.
// The characters are not validated; the formulas apply to any character codes.

// Channel field at offset `at` (from 0): a 16-bit two's-complement count ("0080" is 128,
// "????" is -1). Empty when the text ends before the field does.
std::optional<int16_t> channelField(std::string_view text, std::size_t at);

// Cold-junction field at offset `at` (from 0): whole degrees in the first two digits, 1/256
// degree in the last two ("1900" is 25.0, "1980" is 25.5). Empty when the text ends before the
// field does.
std::optional<double> coldJunctionField(std::string_view text, std::size_t at);

// Degrees to tenths: value x 10 truncated toward zero, of which the low 16 bits are kept as a
// signed number (-12.37 gives -123, 49.975 gives 499). A value that is not a number, or whose
// tenths are infinite, gives the no-value sentinel.
int16_t toTenths(double value);

}  // namespace pelvan
