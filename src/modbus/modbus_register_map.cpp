/*
 * Resolves a unit and register to their source by testing ranges in order: the two diagnostic
 * blocks, then the maxima if the view shows them, then the image cells.
 */
#include "modbus/modbus_register_map.h"

namespace pelvan {

namespace {

std::optional<RegisterPlace> locateMaximum(int unit, int r) {
    // A unit past the slaves ends here with nothing; it does not fall back to an image cell.
    if (unit >= kSlaveCount) return std::nullopt;
    const RegisterSource source = r == kMaxChannelRegister  ? RegisterSource::maxChannel
                                  : r == kMaxTenthsRegister ? RegisterSource::maxTenths
                                                            : RegisterSource::maxMask;
    return RegisterPlace{source, unit, 0};
}

}  // namespace

std::optional<RegisterPlace> locateRegister(int unit, int r, RegisterView view) {
    if (r >= kSlaveBlockFirst && r < kSlaveBlockFirst + kBlockRegisters) {
        if (unit >= kSlaveCount) return std::nullopt;
        return RegisterPlace{RegisterSource::slaveBlock, unit, r - kSlaveBlockFirst};
    }
    if (r >= kGatewayBlockFirst && r < kGatewayBlockFirst + kBlockRegisters)
        return RegisterPlace{RegisterSource::gatewayBlock, 0, r - kGatewayBlockFirst};
    if (view == RegisterView::withMaxima && r >= kMaxChannelRegister && r <= kMaxMaskRegister)
        return locateMaximum(unit, r);
    // Register 20 of unit 1 gives 1×16 + 20 = 36, which is slave 2, channel 4.
    const int cell = unit * kChannelCount + r;
    // Tested before the division, as a negative cell would yield a negative channel.
    if (cell < 0 || cell >= kRegisterCells) return std::nullopt;
    return RegisterPlace{RegisterSource::cell, cell / kChannelCount, cell % kChannelCount};
}

}  // namespace pelvan
