// The measurement store: every reading, the calibration, the cold-junction history,
// the per-slave maxima and the register image served to Modbus clients.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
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

// The registers of one unit as one publication left them: its 16 cells and its maximum;
// the mask as function 6 last wrote it.
struct UnitRegisters {
    std::array<int16_t, kChannelCount> cells;
    int16_t maxTenths;
    int16_t maxChannel;
    uint16_t maxMask;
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
    // becomes the slave's lastReading: the cycle calls it for a record it has just decoded.
    void updateRegisters(int s);
    // Slave s to the no-value sentinel at once: its valueTenths and register cells kNoValue,
    // its maximum "none"; the mask is kept. One publication.
    void clearSlave(int s);
    // End-of-pass publication: every slave published, then its values cleared.
    void publishAllSlaves();
    // End-of-pass clean-up after a removal: slaves not read since the last reset are cleared
    // (as clearSlave) and their mask set back to every channel.
    void resetAbsentSlaves();

    // Unit s (0 <= s < kSlaveCount) as one publication left it; safe on any thread. Takes no
    // lock and never holds up the publisher: it copies again while a publication is under way.
    UnitRegisters readUnit(int s) const;
    // Slave s's channel mask (0 <= s < kSlaveCount) as a Modbus write sets it; safe on any
    // thread. The next publication of the slave takes its maximum over the new mask.
    void setMask(int s, uint16_t mask);

    // Register cell index (0 <= index < kRegisterCells) alone, as it stands now, for the
    // request dump; safe on any thread. Anything that pairs cells with a maximum uses readUnit.
    int16_t cell(int index) const { return registerImage[index].load(std::memory_order_relaxed); }

    // When slave s's last decoded record was published (updateRegisters); none before. The
    // publications of clearSlave, publishAllSlaves and resetAbsentSlaves leave it. For the
    // publishing thread.
    std::optional<std::chrono::system_clock::time_point> lastReading(int s) const;
    // What every publication served, per slave, over the last hour. For the publishing thread.
    const TrendBuffer& trend() const { return *trend_; }

private:
    std::array<SlaveMaximum, kSlaveCount> slaveMaxima;
    std::array<std::atomic<int16_t>, kRegisterCells> registerImage;

    // updateRegisters without noting a reading.
    void publishValues(int s, std::chrono::system_clock::time_point now);
    // Publishes the 16 cells and the maximum of slave s under its sequence counter.
    void publish(int s, const int16_t (&cells)[kChannelCount], int16_t maxTenths, int16_t maxChannel,
                 std::chrono::system_clock::time_point now);

    // Per slave: even while its registers are stable, odd while a publication is under way.
    std::array<std::atomic<uint32_t>, kSlaveCount> sequence_{};
    std::unique_ptr<TrendBuffer> trend_;
    // Per slave: the time of its last reading; the epoch until one came.
    std::array<std::chrono::system_clock::time_point, kSlaveCount> lastReading_{};
};

}  // namespace pelvan
