// The store's members: thin wrappers that hand the store's tables to the decoding and
// configuration functions, and the publication of the register image.
#include "store/measurement.h"

#include "store/decode.h"
#include "store/slave_configuration.h"
#include "store/trend_buffer.h"

#include <thread>

namespace pelvan {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
// Copies of a unit tried at full speed before each further try yields the processor.
constexpr int kReadAttemptsBeforeYield = 4;
}  // namespace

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

void MEASUREMENT::loadSlaveConfiguration(const std::string& fileName) {
    readSlaveConfiguration(fileName, CalibrationTables{slaveOffset, slaveGain, channelGain, channelOffset});
}

void MEASUREMENT::decodeRecord(int s) {
    SlaveRecord& rec = slaveRecords[s];
    const SlaveCalibration calibration{slaveGain[s], slaveOffset[s], channelGain[s], channelOffset[s]};
    const SlaveReadings readings{valueTenths[s], channelValue[s], rec};
    decodeRecordText(rec.recordText, calibration, commErrorFlags != 0, readings);
    shortenDecodedRecord(rec.recordText);
}

std::string MEASUREMENT::formatValueLine(int s) const {
    const SlaveRecord& rec = slaveRecords[s];
    return valueLine(rec.recordText, rec.coldJunction, valueTenths[s]);
}

MeasurementStore::MeasurementStore() : trend_(std::make_unique<TrendBuffer>()) {
    for (auto& cell : registerImage) cell.store(kNoValue, relaxed);
}

MeasurementStore::~MeasurementStore() = default;

void MeasurementStore::updateRegisters(int s) {
    const auto now = std::chrono::system_clock::now();
    publishValues(s, now);
    lastReading_[s] = now;
}

std::optional<std::chrono::system_clock::time_point> MeasurementStore::lastReading(int s) const {
    if (lastReading_[s] == std::chrono::system_clock::time_point{}) return std::nullopt;
    return lastReading_[s];
}

void MeasurementStore::publishValues(int s, std::chrono::system_clock::time_point now) {
    const int16_t(&values)[kChannelCount] = measurement.valueTenths[s];
    const uint16_t mask = slaveMaxima[s].maxMask.load(relaxed);
    // Strictly greater: the lowest channel wins among equals. Anything above the no-value
    // sentinel counts, the range codes included.
    int16_t bestTenths = kInitialMaxTenths;
    int16_t bestChannel = kInitialMaxChannel;
    for (int c = 0; c < kChannelCount; ++c) {
        const bool counted = (mask >> c) & 1u;
        if (counted && values[c] > kNoValue && values[c] > bestTenths) {
            bestTenths = values[c];
            bestChannel = static_cast<int16_t>(c);
        }
    }
    // No channel of the mask holds a value: no maximum, never the last one seen.
    publish(s, values, bestTenths, bestChannel, now);
}

void MeasurementStore::setMask(int s, uint16_t mask) { slaveMaxima[s].maxMask.store(mask, relaxed); }

void MeasurementStore::clearSlave(int s) {
    for (int16_t& v : measurement.valueTenths[s]) v = kNoValue;
    publishValues(s, std::chrono::system_clock::now());
}

void MeasurementStore::publishAllSlaves() {
    // The pass's readings once more: no reading newer than its record.
    const auto now = std::chrono::system_clock::now();
    for (int s = 0; s < kSlaveCount; ++s) {
        publishValues(s, now);
        for (int c = 0; c < kChannelCount; ++c) measurement.valueTenths[s][c] = kNoValue;
    }
}

void MeasurementStore::resetAbsentSlaves() {
    for (int s = 0; s < kSlaveCount; ++s) {
        if (measurement.slavePresent[s] == 0) {
            // Back to "no maximum yet", never a plausible "0.0 degrees on channel 1".
            slaveMaxima[s].maxMask.store(kAllChannels, relaxed);
            clearSlave(s);
        }
    }
    for (auto& present : measurement.slavePresent) present = 0;
}

// The sequence counter as a seqlock: odd, then the data, then even, every store a release
// after the odd one. A reader loads the count and the data with acquire: when it saw the same
// even count before and after its copy, it copied no store of another publication (a data
// store it saw would have made the odd count visible to its second load).
void MeasurementStore::publish(int s, const int16_t (&cells)[kChannelCount], int16_t maxTenths,
                               int16_t maxChannel, std::chrono::system_clock::time_point now) {
    std::atomic<uint32_t>& sequence = sequence_[s];
    const uint32_t stable = sequence.load(relaxed);
    constexpr auto release = std::memory_order_release;
    sequence.store(stable + 1, relaxed);
    for (int c = 0; c < kChannelCount; ++c) registerImage[s * kChannelCount + c].store(cells[c], release);
    slaveMaxima[s].maxTenths.store(maxTenths, release);
    slaveMaxima[s].maxChannel.store(maxChannel, release);
    sequence.store(stable + 2, std::memory_order_release);
    trend_->record(s, now, cells, maxTenths);
}

UnitRegisters MeasurementStore::readUnit(int s) const {
    const std::atomic<uint32_t>& sequence = sequence_[s];
    const SlaveMaximum& max = slaveMaxima[s];
    UnitRegisters unit{};
    constexpr auto acquire = std::memory_order_acquire;
    for (int attempt = 1;; ++attempt) {
        const uint32_t before = sequence.load(acquire);
        if ((before & 1u) == 0) {
            for (int c = 0; c < kChannelCount; ++c)
                unit.cells[c] = registerImage[s * kChannelCount + c].load(acquire);
            unit.maxTenths = max.maxTenths.load(acquire);
            unit.maxChannel = max.maxChannel.load(acquire);
            if (sequence.load(relaxed) == before) break;
        }
        // A publication is under way on another thread: let it finish rather than spin.
        if (attempt >= kReadAttemptsBeforeYield) std::this_thread::yield();
    }
    unit.maxMask = max.maxMask.load(relaxed);
    return unit;
}

}  // namespace pelvan
