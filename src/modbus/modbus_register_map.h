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

// The diagnostic blocks, outside the image: registers 4096..4103 of unit u are about slave u,
// registers 8192..8199 of any unit about the gateway.
constexpr int kSlaveBlockFirst = 4096;
constexpr int kGatewayBlockFirst = 8192;
constexpr int kBlockRegisters = 8;

// The words of the slave block, from kSlaveBlockFirst.
enum SlaveBlockWord {
    kSlaveState,           // SlaveState
    kReadingAge,           // seconds since the last reading, 65535: never
    kReadingTimeHigh,      // the time of that reading in Unix seconds, high word
    kReadingTimeLow,       // and low word; 0 and 0: never
    kReporterPosition,     // in the address list file, from 1; 0: none
    kReporterLastFailure,  // FailureCode
    kReporterAnswered,     // turns since the start, modulo 65536
    kReporterFailed,
};
// The words of the gateway block, from kGatewayBlockFirst.
enum GatewayBlockWord {
    kHeartbeat,       // seconds since the start, modulo 65536
    kPollingState,    // PollingState
    kPasses,          // since START, modulo 65536
    kLastPassTenths,  // saturating
    kAddresses,       // in the address list file
    kAnswered,        // controllers that answered in the last pass
    kClients,         // Modbus clients connected
    kProgramVersion,  // major × 100 + minor
};
constexpr uint16_t kNeverReadAge = 0xFFFF;

enum class RegisterSource { cell, maxChannel, maxTenths, maxMask, slaveBlock, gatewayBlock };

// The source of one register: a cell (slave, channel) of the image, a part of the maximum
// of `slave` (channel unused, 0), or a word (in `channel`) of slave's or the gateway's block.
struct RegisterPlace {
    RegisterSource source = RegisterSource::cell;
    int slave = 0;    // 0..kSlaveCount-1
    int channel = 0;  // 0..kChannelCount-1; the word of a block

    // The index of the image cell (source cell only).
    int cell() const { return slave * kChannelCount + channel; }
};

// Where register `r` of unit `unit` (0..255) comes from in `view`. Registers 16..18 of a
// unit 0..127 are its maximum in the view with maxima; a unit above 127 has none. Every
// other register is cell unit×16 + r: registers below 0 or past 15 reach the neighbouring
// slaves' cells. Nothing (outside the tables) when that cell is outside 0..kRegisterCells-1.
// The slave block of a unit 0..127 and the gateway block of any unit, whatever the view.
std::optional<RegisterPlace> locateRegister(int unit, int r, RegisterView view);

}  // namespace pelvan
