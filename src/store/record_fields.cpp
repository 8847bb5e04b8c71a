// The fields of a controller record line, and the tenths-of-a-degree form of a temperature.
#include "store/record_fields.h"

#include "store/measurement.h"

#include <cmath>

namespace pelvan {

namespace {

constexpr int kDigitBase = 48;  // character code of digit 0
constexpr double kFractionSteps = 256.0;

int digit(char ch) { return static_cast<unsigned char>(ch) - kDigitBase; }

}  // namespace

std::optional<int16_t> channelField(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < kFieldWidth) return std::nullopt;
    const int value =
        ((digit(text[at]) * 16 + digit(text[at + 1])) * 256) + digit(text[at + 2]) * 16 + digit(text[at + 3]);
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

}  // namespace pelvan
