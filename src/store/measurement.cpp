#include "measurement.h"

namespace pelvan {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
}

MEASUREMENT::MEASUREMENT() {
    for (int s = 0; s < kSlaveCount; ++s) {
        for (int c = 0; c < kChannelCount; ++c) {
            // A channel that was never decoded holds the no-value sentinel, never a plausible 0.0.
            valueTenths[s][c] = kNoValue;
            channelValue[s][c] = 0.0;
            channelGain[s][c] = 1.0;
            channelOffset[s][c] = 0.0;
        }
        slaveOffset[s] = 0.0;
        slaveGain[s] = 1.0;
        slavePresent[s] = 0;
    }
}

MeasurementStore::MeasurementStore() {
    for (auto& cell : registerImage) cell.store(kNoValue, relaxed);
}

void MeasurementStore::updateRegisters(int s) {
    SlaveMaximum& max = slaveMaxima[s];
    uint16_t mask = max.maxMask.load(relaxed);
    int16_t running = kNoValue;
    for (int c = 0; c < kChannelCount; ++c) {
        const int16_t v = measurement.valueTenths[s][c];
        registerImage[s * kChannelCount + c].store(v, relaxed);
        if (v > running && (mask & 1u)) {
            running = v;
            max.maxTenths.store(v, relaxed);
            max.maxChannel.store(static_cast<int16_t>(c), relaxed);
        }
        mask >>= 1;
    }
}

void MeasurementStore::publishAllSlaves() {
    for (int s = 0; s < kSlaveCount; ++s) {
        updateRegisters(s);
        for (int c = 0; c < kChannelCount; ++c) measurement.valueTenths[s][c] = kNoValue;
    }
}

void MeasurementStore::resetAbsentSlaves() {
    for (int s = 0; s < kSlaveCount; ++s) {
        if (measurement.slavePresent[s] == 0) {
            for (int c = 0; c < kChannelCount; ++c) {
                measurement.valueTenths[s][c] = kNoValue;
                registerImage[s * kChannelCount + c].store(kNoValue, relaxed);
            }
            // Back to "no maximum yet", never a plausible "0.0 degrees on channel 1".
            slaveMaxima[s].maxTenths.store(kInitialMaxTenths, relaxed);
            slaveMaxima[s].maxChannel.store(kInitialMaxChannel, relaxed);
            slaveMaxima[s].maxMask.store(kAllChannels, relaxed);
        }
    }
    for (auto& present : measurement.slavePresent) present = 0;
}

}  // namespace pelvan
