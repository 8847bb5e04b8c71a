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

// Register r of `unit`; false when it lies outside the image or the maxima.
bool lookUpRegister(const MeasurementStore& store, int unit, int r, bool maxRegistersOff,
                    int16_t& value) {
    if (!maxRegistersOff && r >= kMaxChannelRegister && r <= kMaxMaskRegister) {
        if (unit >= kSlaveCount) return false;
        const SlaveMaximum& maximum = store.slaveMaxima[unit];
        switch (r) {
        case kMaxChannelRegister:
            value = static_cast<int16_t>(maximum.maxChannel.load(relaxed) + 1);
            break;
        case kMaxTenthsRegister:
            value = maximum.maxTenths.load(relaxed);
            break;
        default:
            value = static_cast<int16_t>(maximum.maxMask.load(relaxed));
            break;
        }
        return true;
    }
    const int cell = unit * kChannelCount + r;
    if (cell < 0 || cell >= kRegisterCells) return false;
    value = store.cell(cell);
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
    for (int r = first; r < end; ++r) {
        int16_t value = 0;
        if (!lookUpRegister(store, frame.adres, r, maxRegistersOff, value)) {
            response.resize(start);
            return putException(response, frame, kIllegalDataAddress);
        }
        putWord(response, static_cast<uint16_t>(value));
    }
    frame.sumkondata = byteCount;
    frame.sumkon = length;
}

}  // namespace pelvan
