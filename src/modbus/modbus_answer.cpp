#include "modbus/modbus_answer.h"

#include "modbus/modbus_register_map.h"

#include <algorithm>
#include <array>
#include <optional>

namespace pelvan {

namespace {

void putWord(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

// The response header: the request's identifiers echoed, `length`, the unit, `function`.
void putHeader(std::string& out, const inmodbus& frame, uint16_t length, uint8_t function) {
    out.push_back(static_cast<char>(frame.transactionId[0]));
    out.push_back(static_cast<char>(frame.transactionId[1]));
    out.push_back(static_cast<char>(frame.protocolId[0]));
    out.push_back(static_cast<char>(frame.protocolId[1]));
    putWord(out, length);
    out.push_back(static_cast<char>(frame.adres));
    out.push_back(static_cast<char>(function));
}

void putException(std::string& out, inmodbus& frame, ExceptionCode code) {
    frame.exceptionCode = code;
    putHeader(out, frame, kExceptionLength, static_cast<uint8_t>(frame.kod | kExceptionFlag));
    out.push_back(static_cast<char>(code));
}

// The places of the registers a read asks for; nothing when one of them is outside the tables.
using ReadPlaces = std::array<RegisterPlace, kMaxReadRegisters>;

bool locateRead(const inmodbus& frame, RegisterView view, ReadPlaces& places) {
    for (int i = 0; i < frame.registerCount; ++i) {
        const auto place = locateRegister(frame.adres, frame.firstRegister + i, view);
        if (!place) return false;
        places[static_cast<size_t>(i)] = *place;
    }
    return true;
}

constexpr uint16_t kProgramVersionWord = PELVAN_VERSION_MAJOR * 100 + PELVAN_VERSION_MINOR;

// Word `word` of the slave block of `unit`.
uint16_t slaveBlockWord(const UnitRegisters& unit, int word) {
    const auto readingTime = static_cast<uint32_t>(unit.readingUnixSeconds);
    switch (word) {
        case kSlaveState: return static_cast<uint16_t>(unit.state);
        case kReadingAge:
            // Saturating below the word that means "never".
            return unit.ageSeconds
                       ? static_cast<uint16_t>(std::min<int64_t>(*unit.ageSeconds, kNeverReadAge - 1))
                       : kNeverReadAge;
        case kReadingTimeHigh: return static_cast<uint16_t>(readingTime >> 16);
        case kReadingTimeLow: return static_cast<uint16_t>(readingTime & 0xFFFF);
        case kReporterPosition: return unit.reporter.position;
        case kReporterLastFailure: return unit.reporter.lastFailure;
        case kReporterAnswered: return unit.reporter.answeredTurns;
        default: return unit.reporter.failedTurns;
    }
}

// The gateway block, whole.
std::array<uint16_t, kBlockRegisters> gatewayBlock(const MeasurementStore& store, int clients) {
    const PollingSummary polling = store.polling();
    return {static_cast<uint16_t>(store.secondsSinceStart() & 0xFFFF),
            static_cast<uint16_t>(polling.state),
            polling.passes,
            polling.lastPassTenths,
            polling.addresses,
            polling.answered,
            static_cast<uint16_t>(std::clamp(clients, 0, 0xFFFF)),
            kProgramVersionWord};
}

// The registers of one read, each unit's taken from one publication: a snapshot per unit
// touched, its block included. Along a read the slave of the registers never decreases, so the
// current snapshot is kept until a register of the next slave is asked for. The gateway block
// is taken once, when a read first asks for one of its words.
class UnitSnapshots {
public:
    UnitSnapshots(const MeasurementStore& store, int clients) : store_(store), clients_(clients) {}

    // The value of the register at `place`, from the snapshot of its slave.
    int16_t valueAt(const RegisterPlace& place) {
        if (place.source == RegisterSource::gatewayBlock) {
            if (!gateway_) gateway_ = gatewayBlock(store_, clients_);
            return static_cast<int16_t>((*gateway_)[static_cast<size_t>(place.channel)]);
        }
        const UnitRegisters& unit = of(place.slave);
        switch (place.source) {
            case RegisterSource::maxChannel: return static_cast<int16_t>(unit.maxChannel + 1);
            case RegisterSource::maxTenths: return unit.maxTenths;
            case RegisterSource::maxMask: return static_cast<int16_t>(unit.maxMask);
            case RegisterSource::slaveBlock: return static_cast<int16_t>(slaveBlockWord(unit, place.channel));
            case RegisterSource::cell:
            case RegisterSource::gatewayBlock: break;
        }
        return unit.cells[static_cast<size_t>(place.channel)];
    }

private:
    const UnitRegisters& of(int slave) {
        if (slave != slave_) {
            unit_ = store_.readUnit(slave);
            slave_ = slave;
        }
        return unit_;
    }

    const MeasurementStore& store_;
    int clients_;
    int slave_ = -1;
    UnitRegisters unit_{};
    std::optional<std::array<uint16_t, kBlockRegisters>> gateway_;
};

// A read of `registerCount` registers from `firstRegister`: the count, then the places, are
// checked before a byte is written.
void answerRead(inmodbus& frame, const MeasurementStore& store, RegisterView view, int clients,
                std::string& out) {
    if (frame.registerCount < 0 || frame.registerCount > kMaxReadRegisters)
        return putException(out, frame, kIllegalDataValue);
    ReadPlaces places;
    if (!locateRead(frame, view, places)) return putException(out, frame, kIllegalDataAddress);
    const auto byteCount = static_cast<uint8_t>(2 * frame.registerCount);
    const auto length = static_cast<uint16_t>(byteCount + kReadLengthOverhead);
    putHeader(out, frame, length, frame.kod);
    out.push_back(static_cast<char>(byteCount));
    UnitSnapshots snapshots(store, clients);
    for (int i = 0; i < frame.registerCount; ++i)
        putWord(out, static_cast<uint16_t>(snapshots.valueAt(places[static_cast<size_t>(i)])));
    frame.sumkondata = byteCount;
    frame.sumkon = length;
}

// A single-register write, function 6 or 16: the mask register of unit `adres`, whatever
// register address the request names, takes the value. Function 6's answer echoes the
// request; function 16's carries the register address and the quantity written.
void answerMaskWrite(inmodbus& frame, MeasurementStore& store, std::string& out) {
    const auto mask = locateRegister(frame.adres, kMaxMaskRegister, RegisterView::withMaxima);
    if (!mask) return putException(out, frame, kIllegalDataAddress);
    store.setMask(mask->slave, static_cast<uint16_t>(frame.maskWritten()));
    putHeader(out, frame, kWriteAnswerLength, frame.kod);
    putWord(out, static_cast<uint16_t>(frame.firstRegister));
    putWord(out, static_cast<uint16_t>(frame.registerCount));
}

// Function 16 as the server takes it: one register, its byte count and its value, nothing more.
bool writesOneRegister(const inmodbus& frame) {
    return frame.requestLength == kWriteOneRequestLength && frame.registerCount == kWriteOneQuantity &&
           frame.byteCount == kWriteOneByteCount;
}

}  // namespace

void answerModbusRequest(inmodbus& frame, MeasurementStore& store, bool maxRegistersOff, ClientAccess access,
                         int clients, std::string& response) {
    frame.exceptionCode = 0;
    // A client that may only read is served no write, whatever the write's fields say.
    const bool writes = frame.kod == kFunctionWriteMask || frame.kod == kFunctionWriteMultiple;
    if (writes && access != ClientAccess::readWrite) return putException(response, frame, kIllegalFunction);
    switch (frame.kod) {
        case kFunctionReadHolding:
        case kFunctionReadInput:
            if (frame.requestLength != kReadRequestLength)
                return putException(response, frame, kIllegalDataValue);
            return answerRead(frame, store,
                              maxRegistersOff ? RegisterView::imageOnly : RegisterView::withMaxima, clients,
                              response);
        case kFunctionWriteMask:
            if (frame.requestLength != kWriteMaskRequestLength)
                return putException(response, frame, kIllegalDataValue);
            return answerMaskWrite(frame, store, response);
        case kFunctionWriteMultiple:
            if (!writesOneRegister(frame)) return putException(response, frame, kIllegalDataValue);
            return answerMaskWrite(frame, store, response);
        default: return putException(response, frame, kIllegalFunction);
    }
}

}  // namespace pelvan
