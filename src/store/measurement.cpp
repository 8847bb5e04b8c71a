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
    const uint16_t mask = max.maxMask.load(relaxed);
    // Strictly greater: the lowest channel wins among equals. Anything above the no-value
    // sentinel counts, the range codes included.
    int16_t bestTenths = kInitialMaxTenths;
    int16_t bestChannel = kInitialMaxChannel;
    for (int c = 0; c < kChannelCount; ++c) {
        const int16_t v = measurement.valueTenths[s][c];
        registerImage[s * kChannelCount + c].store(v, relaxed);
        const bool counted = (mask >> c) & 1u;
        if (counted && v > kNoValue && v > bestTenths) {
            bestTenths = v;
            bestChannel = static_cast<int16_t>(c);
        }
    }
    // No channel of the mask holds a value: no maximum, never the last one seen.
    max.maxTenths.store(bestTenths, relaxed);
    max.maxChannel.store(bestChannel, relaxed);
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
