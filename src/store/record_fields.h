// The encodings inside a controller record, and the tenths-of-a-degree form of a temperature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelvan {

constexpr std::size_t kFieldWidth = 4;  // characters of a channel or cold-junction field
constexpr int16_t kNoSensor = -990;     // channel field "?<22": no sensor connected

// Every 4-bit digit is one character of code 48 + digit, so 10..15 appear as ':' .. '?'.
// The characters are not validated; the formulas apply to any character codes.

// Channel field at `at`: a 16-bit two's-complement count ("0080" is 128, "????" is -1).
// Empty when the text ends before the field does.
std::optional<int16_t> channelField(std::string_view text, std::size_t at);

// Cold-junction field at `at`: whole degrees in the first two digits, 1/256 degree in the last
// two ("1900" is 25.0, "1980" is 25.5). Empty when the text ends before the field does.
std::optional<double> coldJunctionField(std::string_view text, std::size_t at);

// Degrees to tenths: value x 10 truncated toward zero, of which the low 16 bits are kept as a
// signed number (-12.37 gives -123, 49.975 gives 499). A value that is not a number, or whose
// tenths are infinite, gives the no-value sentinel.
int16_t toTenths(double value);

}  // namespace pelvan
