// Values put into the store the way the acquisition cycle puts them: into valueTenths, then
// published by updateRegisters, so the cells and the maximum always come from one publication.
#pragma once

#include "store/measurement.h"

namespace pelvan::test {

// Register cell `cell` (slave cell / 16, channel cell % 16) takes `tenths`; its slave is published.
inline void publishCell(MeasurementStore& store, int cell, int16_t tenths) {
    const int s = cell / kChannelCount;
    store.measurement.valueTenths[s][cell % kChannelCount] = tenths;
    store.updateRegisters(s);
}

}  // namespace pelvan::test
