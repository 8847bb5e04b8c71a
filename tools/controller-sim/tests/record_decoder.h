// The gateway's reading of a record line, written here from the record layouts alone so the
// simulator's encoding is checked against an independent decoder.
#pragma once

#include "store/characteristic.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace sim_test {

// Field of four characters at 1-based position `pos`, as a signed 16-bit raw reading.
inline int fieldRaw(const std::string& record, int pos) {
    int value = 0;
    for (int i = 0; i < 4; ++i) value = value * 16 + (record.at(pos - 1 + i) - 48);
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

inline double coldJunctionField(const std::string& record, int pos) {
    const auto d = [&](int i) { return record.at(pos - 1 + i) - 48; };
    return d(0) * 16 + d(1) + (d(2) * 16 + d(3)) / 256.0;
}

inline int tenths(double v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v * 10.0)));
}

// Tenths one raw reading of a record of `type` gives; nullopt where the gateway keeps the
// channel's previous value (the no-sensor code, except in type 'A').
inline std::optional<int> channelTenths(char type, int raw, double cj) {
    if (raw == -990 && type != 'A') return std::nullopt;
    double x = 0.0;
    char kind = 'K';
    switch (type) {
        case 'T':
            x = raw / 32.0 / 10.0 * 0.786;
            kind = 'T';
            break;
        case 'c': x = raw / 128.0; break;
        case 'V':
        case 'C':
        case 'A': x = raw / 128.0 + cj * 0.0404 - 0.01; break;
        case 'v':
        case 'D': x = raw / 256.0 + cj * 0.0404 - 0.01; break;
        default: return std::nullopt;
    }
    double v = pelvan::convertCharacteristic(x, kind);
    if (v == -99.9 || v == -99.5) return tenths(v);
    if (type == 'c') v += cj;
    return tenths(v);
}

struct DecodedRecord {
    double coldJunction = 0.0;  // as the field says; 0 for type 'T'
    std::array<int, 16> raw{};
    std::array<std::optional<int>, 16> tenths{};
};

inline DecodedRecord decodeRecord(const std::string& record) {
    DecodedRecord d;
    const char type = record.at(0);
    int firstField = 6;  // types V, C, v, D, A: cold junction at 2..5, channels from 6
    if (type == 'T') firstField = 2;
    if (type == 'c') firstField = 7;
    if (type == 'c')
        d.coldJunction = coldJunctionField(record, 3);
    else if (type != 'T')
        d.coldJunction = coldJunctionField(record, 2);
    for (int c = 0; c < 16; ++c) {
        d.raw[c] = fieldRaw(record, 4 * c + firstField);
        d.tenths[c] = channelTenths(type, d.raw[c], d.coldJunction);
    }
    return d;
}

}  // namespace sim_test
