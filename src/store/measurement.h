// The measurement store: every reading, the calibration, the cold-junction history,
// the per-slave maxima and the register image served to Modbus clients.
#pragma once

#include "store/freshness.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelvan {

class TrendBuffer;

constexpr int kSlaveCount = 128;
constexpr int kChannelCount = 16;
constexpr int kRegisterCells = kSlaveCount * kChannelCount;  // 2048
constexpr int kColdJunctionSamples = 10;

// Value codes of the 16-bit tables, in tenths of a degree.
constexpr int16_t kNoValue = -1000;           // no valid reading
constexpr int16_t kUnderRange = -999;         // the characteristic returned -99.9
constexpr int16_t kOverRange = -995;          // the characteristic returned -99.5
constexpr int16_t kInitialMaxTenths = -1010;  // no maximum computed yet
constexpr int16_t kInitialMaxChannel = -2;    // served and shown as -1
constexpr uint16_t kAllChannels = 0xFFFF;

// Bits of commErrorFlags, one per failure point of a turn.
constexpr uint8_t kErrSend = 1;          // sending the request line
constexpr uint8_t kErrFirstRead = 2;     // the first read of a reply line
constexpr uint8_t kErrRepeat = 4;        // a repeated request and its read
constexpr uint8_t kErrRecordLine1 = 8;   // reading the first line of a record
constexpr uint8_t kErrRecordLine2 = 16;  // reading the second line of a record
constexpr uint8_t kErrBadHeader = 32;    // a reply header that cannot be parsed

inline constexpr const char* kSlaveConfigurationFile = "ConfigModBusSlave.txt";

// A slave's last kColdJunctionSamples cold-junction readings (a ring) and their average.
struct ColdJunctionHistory {
    int16_t cjSampleIndex = -1;  // next ring slot; -1: the ring was never filled
    double coldJunction = 25.0;  // averaged cold-junction temperature, degrees C
    std::array<double, kColdJunctionSamples> cjSamples{};
};

// A slave's record lines as last read, with its cold-junction history.
struct SlaveRecord : ColdJunctionHistory {
    std::string recordText;   // first record line; offset 0 holds the type letter
    std::string recordText2;  // second record line, only logged
};

// Three 16-bit words shared with the Modbus connection threads: each read and written whole.
struct SlaveMaximum {
    std::atomic<int16_t> maxTenths{kInitialMaxTenths};
    std::atomic<int16_t> maxChannel{kInitialMaxChannel};
    std::atomic<uint16_t> maxMask{kAllChannels};
};

struct MEASUREMENT {
    MEASUREMENT();

    std::string replyLine;
    int16_t valueTenths[kSlaveCount][kChannelCount];
    double channelValue[kSlaveCount][kChannelCount];
    double channelGain[kSlaveCount][kChannelCount];
    double channelOffset[kSlaveCount][kChannelCount];
    double slaveOffset[kSlaveCount];
    double slaveGain[kSlaveCount];
    int16_t slavePresent[kSlaveCount];
    std::array<SlaveRecord, kSlaveCount> slaveRecords;
    uint8_t commErrorFlags = 0;

    // The members below take a slave number 0 <= s < kSlaveCount; the work is done by the
    // functions of decode.h and slave_configuration.h.

    // Reads the slave configuration file into the four calibration tables (readSlaveConfiguration).
    // A number that does not convert throws ConversionError; earlier lines stay applied.
    void loadSlaveConfiguration(const std::string& fileName = kSlaveConfigurationFile);

    // Decodes recordText of slave s (decodeRecordText) with its calibration, its cold-junction
    // history and the turn's commErrorFlags: writes the channels the record gives into
    // valueTenths and channelValue, the new history into the slave's record, then shortens
    // a type 'c' recordText. Never allocates.
    void decodeRecord(int s);
    // The "WART ..." value line of slave s for the event log.
    std::string formatValueLine(int s) const;
};

// The registers of one unit as one publication left them: its 16 cells and its maximum, with
// how fresh they are and the controller that reported them; the mask as function 6 last wrote
// it. A reading older than kFreshnessBound is served as the no-value sentinel, maximum "none".
struct UnitRegisters {
    std::array<int16_t, kChannelCount> cells;
    int16_t maxTenths;
    int16_t maxChannel;
    uint16_t maxMask;
    SlaveState state;
    std::optional<int64_t> ageSeconds;  // whole seconds since its last reading; none before one
    int64_t readingUnixSeconds;         // the time of that reading; 0 before one
    Reporter reporter;
};

// The store as the window owns it: MEASUREMENT plus the two tables the Modbus side reads,
// which only the publications and setMask write. One thread, the user-interface thread,
// publishes: it alone calls updateRegisters, clearSlave, publishAllSlaves and
// resetAbsentSlaves. Each publication of a slave (its 16 cells, maxTenths and maxChannel) is
// bracketed by the slave's sequence counter, so that readUnit on any thread sees one whole
// publication; maxMask is outside it, written by the Modbus threads. Every publication also
// enters what it served into the trend buffer.
class MeasurementStore {
public:
    MeasurementStore();
    ~MeasurementStore();

    MEASUREMENT measurement;

    // Publishes slave s to the register image and recomputes its maximum: the highest value
    // above kNoValue among the channels of its mask (the lowest channel among equals), or
    // "none" (kInitialMaxTenths, kInitialMaxChannel) when no such channel holds one. The time
    // becomes the slave's last reading: the cycle calls it for a record it has just decoded.
    void updateRegisters(int s);
    // Slave s to the no-value sentinel at once: its valueTenths and register cells kNoValue,
    // its maximum "none"; the mask and the time of its last reading are kept. One publication,
    // which says why (`cause`: ControllerFailed or NotReported).
    void clearSlave(int s, SlaveCause cause = SlaveCause::ControllerFailed);
    // End-of-pass publication: every slave published, then its values cleared. A slave not
    // read since the previous one now serves no value: not reported, unless its controller failed.
    void publishAllSlaves();
    // End-of-pass clean-up after a removal: slaves not read since the last reset are cleared
    // (as clearSlave, not reported unless their controller failed) and their mask set back to
    // every channel.
    void resetAbsentSlaves();
    // The controller that reported slave s, as its last turn left it. One publication.
    void noteReporter(int s, const Reporter& reporter);
    // What the polling does now; its state decides whether slaves read PollingStopped.
    void notePolling(const PollingSummary& summary);

    // Unit s (0 <= s < kSlaveCount) as one publication left it, aged at clock() (see
    // UnitRegisters); safe on any thread. Takes no lock and never holds up the publisher: it
    // copies again while a publication is under way.
    UnitRegisters readUnit(int s) const;
    // The polling as notePolling last left it, whole; safe on any thread.
    PollingSummary polling() const;
    // Whole seconds since the store was made, on clock(); safe on any thread.
    int64_t secondsSinceStart() const;

    // The steady clock that ages the readings; tests set it, before any reader runs, to one
    // that they move on.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
    // Slave s's channel mask (0 <= s < kSlaveCount) as a Modbus write sets it; safe on any
    // thread. The next publication of the slave takes its maximum over the new mask.
    void setMask(int s, uint16_t mask);

    // Register cell index (0 <= index < kRegisterCells) alone, as it stands now, for the
    // request dump; safe on any thread. Anything that pairs cells with a maximum uses readUnit.
    int16_t cell(int index) const { return registerImage[index].load(std::memory_order_relaxed); }

    // What every publication served, per slave, over the last hour. For the publishing thread.
    const TrendBuffer& trend() const { return *trend_; }

private:
    std::array<SlaveMaximum, kSlaveCount> slaveMaxima;
    std::array<std::atomic<int16_t>, kRegisterCells> registerImage;

    // How one publication of a slave came about: its cause, and whether it is a reading.
    struct Publication {
        SlaveCause cause;
        bool reading;
    };
    // What a slave's publications say of its freshness and its controller: read and written
    // whole under the slave's sequence counter, like its cells.
    struct Diagnosis {
        std::atomic<uint16_t> cause{static_cast<uint16_t>(SlaveCause::NotReported)};
        std::atomic<int64_t> readingTicks{0};  // clock()'s time since its epoch; 0: no reading yet
        std::atomic<int64_t> readingUnixSeconds{0};
        std::atomic<uint16_t> position{0};
        std::atomic<uint16_t> lastFailure{0};
        std::atomic<uint16_t> answeredTurns{0};
        std::atomic<uint16_t> failedTurns{0};
    };

    // Publishes slave s's valueTenths and the maximum over its mask.
    void publishValues(int s, Publication how);
    // Publishes the 16 cells, the maximum and the diagnosis of slave s under its sequence counter.
    void publish(int s, const int16_t (&cells)[kChannelCount], int16_t maxTenths, int16_t maxChannel,
                 Publication how);
    // The cause a slave that lost its values has: not reported, unless its controller failed.
    SlaveCause causeWithoutValues(int s) const;
    UnitRegisters aged(UnitRegisters unit, SlaveCause cause, int64_t readingTicks) const;

    // Per slave: even while its registers are stable, odd while a publication is under way.
    std::array<std::atomic<uint32_t>, kSlaveCount> sequence_{};
    std::array<Diagnosis, kSlaveCount> diagnosis_;
    std::unique_ptr<TrendBuffer> trend_;
    // Slaves read since the last publishAllSlaves; for the publishing thread.
    std::array<bool, kSlaveCount> readSincePublishAll_{};
    std::chrono::steady_clock::time_point startedAt_ = clock();
    // The polling summary's words under a sequence counter of their own.
    std::atomic<uint32_t> pollingSequence_{0};
    std::array<std::atomic<uint16_t>, 5> pollingWords_{};
};

}  // namespace pelvan
