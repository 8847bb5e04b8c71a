// Builds controller records for the decoding, acquisition and end-to-end tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace pelvan::test {

// A 16-bit count as four digit characters of code 48 + digit ("0080" for 128, "????" for -1).
inline std::string countField(int16_t raw) {
    const auto bits = static_cast<uint16_t>(raw);
    std::string field(4, '0');
    for (int i = 0; i < 4; ++i) field[i] = static_cast<char>('0' + ((bits >> (12 - 4 * i)) & 0xF));
    return field;
}

// A complete record: 'T' 65 characters, 'c' 70 (its second character `filler`), the others 69.
inline std::string makeRecord(char type, const std::string& coldJunction, const std::string& channel,
                              char filler = '0') {
    std::string record(1, type);
    if (type == 'c') record += filler;
    if (type != 'T') record += coldJunction;
    for (int c = 0; c < 16; ++c) record += channel;
    return record;
}

}  // namespace pelvan::test
