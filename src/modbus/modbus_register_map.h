// Where each Modbus register comes from: a cell of the register image or a part of a slave's
// maximum. The answer and the dumps both ask here, so they name the same source.
#pragma once

#include "store/measurement.h"

#include <optional>

namespace pelvan {

// Registers of a unit past its 16 channels: the slave maximum, when the view shows it.
constexpr int kMaxChannelRegister = 16;  // maxChannel + 1: the 1-based channel of the maximum
constexpr int kMaxTenthsRegister = 17;   // maxTenths
constexpr int kMaxMaskRegister = 18;     // maxMask

// What registers 16..18 of a unit are.
enum class RegisterView {
    withMaxima,  // the slave maximum of units 0..127
    imageOnly,   // plain cells of the image, like every other register
};

enum class RegisterSource { cell, maxChannel, maxTenths, maxMask };

// The source of one register: a cell (slave, channel) of the image, or a part of the maximum
// of `slave` (channel unused, 0).
struct RegisterPlace {
    RegisterSource source = RegisterSource::cell;
    int slave = 0;    // 0..kSlaveCount-1
    int channel = 0;  // 0..kChannelCount-1

    // The index of the image cell (source cell only).
    int cell() const { return slave * kChannelCount + channel; }
};

// Where register `r` of unit `unit` (0..255) comes from in `view`. Registers 16..18 of a
// unit 0..127 are its maximum in the view with maxima; a unit above 127 has none. Every
// other register is cell unit×16 + r: registers below 0 or past 15 reach the neighbouring
// slaves' cells. Nothing (outside the tables) when that cell is outside 0..kRegisterCells-1.
std::optional<RegisterPlace> locateRegister(int unit, int r, RegisterView view);

}  // namespace pelvan
