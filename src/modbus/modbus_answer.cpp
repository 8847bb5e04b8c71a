#include "modbus_answer.h"

namespace pelvan {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
// MBAP length counts the unit identifier, the function code and what follows them.
constexpr uint16_t kReadLengthOverhead = 3;  // unit, function, byte count

void putWord(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

// Request bytes 0..3: transaction and protocol identifiers, echoed unchanged.
void putIdentifiers(std::string& out, const inmodbus& frame) {
    out.push_back(static_cast<char>(frame.transactionId[0]));
    out.push_back(static_cast<char>(frame.transactionId[1]));
    out.push_back(static_cast<char>(frame.protocolId[0]));
    out.push_back(static_cast<char>(frame.protocolId[1]));
}

void putException(std::string& out, inmodbus& frame, uint8_t code) {
    frame.exceptionCode = code;
    putIdentifiers(out, frame);
    putWord(out, kExceptionLength);
    out.push_back(static_cast<char>(frame.adres));
    out.push_back(static_cast<char>(frame.kod | kExceptionFlag));
    out.push_back(static_cast<char>(code));
}

// The registers of one read, each unit's taken from one publication: a snapshot per unit
// touched. Along a read the unit of the registers never decreases, so the current snapshot
// is kept until a register of the next unit is asked for.
class UnitSnapshots {
public:
    explicit UnitSnapshots(const MeasurementStore& store) : store_(store) {}

    const UnitRegisters& of(int slave) {
        if (slave != slave_) {
            unit_ = store_.readUnit(slave);
            slave_ = slave;
        }
        return unit_;
    }

private:
    const MeasurementStore& store_;
    int slave_ = -1;
    UnitRegisters unit_{};
};

// Register r of `unit`; false when it lies outside the image or the maxima. Cells before
// register 0 or past the maxima are those of the neighbouring slaves.
bool lookUpRegister(UnitSnapshots& snapshots, int unit, int r, bool maxRegistersOff, int16_t& value) {
    if (!maxRegistersOff && r >= kMaxChannelRegister && r <= kMaxMaskRegister) {
        if (unit >= kSlaveCount) return false;
        const UnitRegisters& registers = snapshots.of(unit);
        switch (r) {
        case kMaxChannelRegister:
            value = static_cast<int16_t>(registers.maxChannel + 1);
            break;
        case kMaxTenthsRegister:
            value = registers.maxTenths;
            break;
        default:
            value = static_cast<int16_t>(registers.maxMask);
            break;
        }
        return true;
    }
    const int cell = unit * kChannelCount + r;
    if (cell < 0 || cell >= kRegisterCells) return false;
    value = snapshots.of(cell / kChannelCount).cells[cell % kChannelCount];
    return true;
}

}  // namespace

void answerModbusRequest(inmodbus& frame, MeasurementStore& store, bool maxRegistersOff,
                         std::string& response) {
    frame.exceptionCode = 0;
    if (frame.kod == kFunctionWriteMask) {
        if (frame.adres >= kSlaveCount) return putException(response, frame, kIllegalDataAddress);
        store.slaveMaxima[frame.adres].maxMask.store(static_cast<uint16_t>(frame.registerCount), relaxed);
        // The echo of the request: the register address plays no part.
        putIdentifiers(response, frame);
        putWord(response, static_cast<uint16_t>(frame.requestLength));
        response.push_back(static_cast<char>(frame.adres));
        response.push_back(static_cast<char>(frame.kod));
        putWord(response, static_cast<uint16_t>(frame.firstRegister));
        putWord(response, static_cast<uint16_t>(frame.registerCount));
        return;
    }

    // Every other function code reads registers, its code echoed.
    if (frame.registerCount < 0 || frame.registerCount > kMaxReadRegisters)
        return putException(response, frame, kIllegalDataValue);
    const auto byteCount = static_cast<uint8_t>(2 * frame.registerCount);
    const auto length = static_cast<uint16_t>(byteCount + kReadLengthOverhead);
    const size_t start = response.size();
    putIdentifiers(response, frame);
    putWord(response, length);
    response.push_back(static_cast<char>(frame.adres));
    response.push_back(static_cast<char>(frame.kod));
    response.push_back(static_cast<char>(byteCount));
    const int first = frame.firstRegister;
    const int end = first + frame.registerCount;
    UnitSnapshots snapshots(store);
    for (int r = first; r < end; ++r) {
        int16_t value = 0;
        if (!lookUpRegister(snapshots, frame.adres, r, maxRegistersOff, value)) {
            response.resize(start);
            return putException(response, frame, kIllegalDataAddress);
        }
        putWord(response, static_cast<uint16_t>(value));
    }
    frame.sumkondata = byteCount;
    frame.sumkon = length;
}

}  // namespace pelvan
