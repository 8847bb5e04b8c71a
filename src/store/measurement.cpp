// The store's members: thin wrappers that hand the store's tables to the decoding and
// configuration functions, and the publication of the register image.
#include "store/measurement.h"

#include "store/decode.h"
#include "store/slave_configuration.h"
#include "store/trend_buffer.h"

#include <algorithm>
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
    readSincePublishAll_[s] = true;
    publishValues(s, {SlaveCause::Reading, true});
}

void MeasurementStore::publishValues(int s, Publication how) {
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
    publish(s, values, bestTenths, bestChannel, how);
}

void MeasurementStore::setMask(int s, uint16_t mask) { slaveMaxima[s].maxMask.store(mask, relaxed); }

SlaveCause MeasurementStore::causeWithoutValues(int s) const {
    const auto cause = static_cast<SlaveCause>(diagnosis_[s].cause.load(relaxed));
    return cause == SlaveCause::ControllerFailed ? cause : SlaveCause::NotReported;
}

void MeasurementStore::clearSlave(int s, SlaveCause cause) {
    readSincePublishAll_[s] = false;
    for (int16_t& v : measurement.valueTenths[s]) v = kNoValue;
    publishValues(s, {cause, false});
}

void MeasurementStore::publishAllSlaves() {
    // The pass's readings once more: no reading newer than its record. A slave not read in the
    // pass has no value from here on.
    for (int s = 0; s < kSlaveCount; ++s) {
        const SlaveCause cause = readSincePublishAll_[s] ? SlaveCause::Reading : causeWithoutValues(s);
        readSincePublishAll_[s] = false;
        publishValues(s, {cause, false});
        for (int c = 0; c < kChannelCount; ++c) measurement.valueTenths[s][c] = kNoValue;
    }
}

void MeasurementStore::resetAbsentSlaves() {
    for (int s = 0; s < kSlaveCount; ++s) {
        if (measurement.slavePresent[s] == 0) {
            // Back to "no maximum yet", never a plausible "0.0 degrees on channel 1".
            slaveMaxima[s].maxMask.store(kAllChannels, relaxed);
            clearSlave(s, causeWithoutValues(s));
        }
    }
    for (auto& present : measurement.slavePresent) present = 0;
}

void MeasurementStore::noteReporter(int s, const Reporter& reporter) {
    std::atomic<uint32_t>& sequence = sequence_[s];
    const uint32_t stable = sequence.load(relaxed);
    constexpr auto release = std::memory_order_release;
    sequence.store(stable + 1, relaxed);
    Diagnosis& d = diagnosis_[s];
    d.position.store(reporter.position, release);
    d.lastFailure.store(reporter.lastFailure, release);
    d.answeredTurns.store(reporter.answeredTurns, release);
    d.failedTurns.store(reporter.failedTurns, release);
    sequence.store(stable + 2, release);
}

void MeasurementStore::notePolling(const PollingSummary& summary) {
    const uint32_t stable = pollingSequence_.load(relaxed);
    constexpr auto release = std::memory_order_release;
    pollingSequence_.store(stable + 1, relaxed);
    const std::array<uint16_t, 5> words{static_cast<uint16_t>(summary.state), summary.passes,
                                        summary.lastPassTenths, summary.addresses, summary.answered};
    for (size_t i = 0; i < words.size(); ++i) pollingWords_[i].store(words[i], release);
    pollingSequence_.store(stable + 2, release);
}

PollingSummary MeasurementStore::polling() const {
    std::array<uint16_t, 5> words{};
    constexpr auto acquire = std::memory_order_acquire;
    for (int attempt = 1;; ++attempt) {
        const uint32_t before = pollingSequence_.load(acquire);
        if ((before & 1u) == 0) {
            for (size_t i = 0; i < words.size(); ++i) words[i] = pollingWords_[i].load(acquire);
            if (pollingSequence_.load(relaxed) == before) break;
        }
        if (attempt >= kReadAttemptsBeforeYield) std::this_thread::yield();
    }
    return {static_cast<PollingState>(words[0]), words[1], words[2], words[3], words[4]};
}

int64_t MeasurementStore::secondsSinceStart() const {
    return std::chrono::floor<std::chrono::seconds>(clock() - startedAt_).count();
}

// The sequence counter as a seqlock: odd, then the data, then even, every store a release
// after the odd one. A reader loads the count and the data with acquire: when it saw the same
// even count before and after its copy, it copied no store of another publication (a data
// store it saw would have made the odd count visible to its second load).
void MeasurementStore::publish(int s, const int16_t (&cells)[kChannelCount], int16_t maxTenths,
                               int16_t maxChannel, Publication how) {
    const auto now = std::chrono::system_clock::now();
    std::atomic<uint32_t>& sequence = sequence_[s];
    const uint32_t stable = sequence.load(relaxed);
    constexpr auto release = std::memory_order_release;
    sequence.store(stable + 1, relaxed);
    for (int c = 0; c < kChannelCount; ++c) registerImage[s * kChannelCount + c].store(cells[c], release);
    slaveMaxima[s].maxTenths.store(maxTenths, release);
    slaveMaxima[s].maxChannel.store(maxChannel, release);
    Diagnosis& d = diagnosis_[s];
    d.cause.store(static_cast<uint16_t>(how.cause), release);
    if (how.reading) {
        d.readingTicks.store(clock().time_since_epoch().count(), release);
        d.readingUnixSeconds.store(
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count(), release);
    }
    sequence.store(stable + 2, std::memory_order_release);
    trend_->record(s, now, cells, maxTenths);
}

UnitRegisters MeasurementStore::readUnit(int s) const {
    const std::atomic<uint32_t>& sequence = sequence_[s];
    const SlaveMaximum& max = slaveMaxima[s];
    const Diagnosis& d = diagnosis_[s];
    UnitRegisters unit{};
    SlaveCause cause{};
    int64_t readingTicks = 0;
    constexpr auto acquire = std::memory_order_acquire;
    for (int attempt = 1;; ++attempt) {
        const uint32_t before = sequence.load(acquire);
        if ((before & 1u) == 0) {
            for (int c = 0; c < kChannelCount; ++c)
                unit.cells[c] = registerImage[s * kChannelCount + c].load(acquire);
            unit.maxTenths = max.maxTenths.load(acquire);
            unit.maxChannel = max.maxChannel.load(acquire);
            cause = static_cast<SlaveCause>(d.cause.load(acquire));
            readingTicks = d.readingTicks.load(acquire);
            unit.readingUnixSeconds = d.readingUnixSeconds.load(acquire);
            unit.reporter = {d.position.load(acquire), d.lastFailure.load(acquire),
                             d.answeredTurns.load(acquire), d.failedTurns.load(acquire)};
            if (sequence.load(relaxed) == before) break;
        }
        // A publication is under way on another thread: let it finish rather than spin.
        if (attempt >= kReadAttemptsBeforeYield) std::this_thread::yield();
    }
    unit.maxMask = max.maxMask.load(relaxed);
    return aged(unit, cause, readingTicks);
}

// The unit as it is served now: its age on clock(), the no-value sentinel once its reading is
// older than the bound, and its state.
UnitRegisters MeasurementStore::aged(UnitRegisters unit, SlaveCause cause, int64_t readingTicks) const {
    using namespace std::chrono;
    bool tooOld = false;
    if (readingTicks != 0) {
        const auto age = clock() - steady_clock::time_point(steady_clock::duration(readingTicks));
        unit.ageSeconds = std::max<int64_t>(duration_cast<seconds>(age).count(), 0);
        tooOld = age > kFreshnessBound;
    }
    if (tooOld) {
        unit.cells.fill(kNoValue);
        unit.maxTenths = kInitialMaxTenths;
        unit.maxChannel = kInitialMaxChannel;
    }
    const PollingState polling = static_cast<PollingState>(pollingWords_[0].load(relaxed));
    if (polling == PollingState::Stopped || polling == PollingState::EndedOnError)
        unit.state = SlaveState::PollingStopped;
    else if (cause == SlaveCause::ControllerFailed)
        unit.state = SlaveState::ControllerFailed;
    else if (cause == SlaveCause::NotReported)
        unit.state = SlaveState::NotReported;
    else
        unit.state = tooOld ? SlaveState::TooOld : SlaveState::Live;
    return unit;
}

}  // namespace pelvan
