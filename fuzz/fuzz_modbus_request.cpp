// Modbus TCP as a client sends it: any byte stream, cut into segments, through one client
// connection (framing, answers, dumps). Input: one byte of options (bit 0: the maximum
// registers switched off; bit 1: the dumps on), one byte giving the segment size (1 to 256),
// then the stream. Checked against a walk of the stream by its length fields: every request
// answered once and in order, the connection closed exactly at a length outside 2..254, each
// answer as the register map and the function codes say, never a read outside the tables (the
// diagnostic blocks answered, their values not checked).
#include "base/event_log.h"
#include "fuzz_temp_file.h"
#include "modbus/modbus_connection.h"
#include "modbus/modbus_register_map.h"
#include "store/measurement.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

using namespace pelvan;

namespace {

constexpr const char* kDumpEnd = "-------------------------------------";
constexpr size_t kHeader = 6;  // the bytes before the unit, which the length does not count

MeasurementStore& store() {
    static MeasurementStore* s = [] {
        auto* made = new MeasurementStore;
        for (int i = 0; i < kRegisterCells; ++i)
            made->measurement.valueTenths[i / kChannelCount][i % kChannelCount] =
                static_cast<int16_t>(i * 37 - 20000);
        for (int unit = 0; unit < kSlaveCount; ++unit) made->updateRegisters(unit);
        return made;
    }();
    return *s;
}

uint16_t word(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
}

uint8_t byteAt(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// What a stream has done to the tables so far: the masks written, in request order.
struct Masks {
    std::array<uint16_t, kSlaveCount> of{};
};

// A register of the diagnostic blocks: answered, its value the gateway's state of the moment.
bool inDiagnosticBlock(int unit, int r) {
    return (unit < kSlaveCount && r >= kSlaveBlockFirst && r < kSlaveBlockFirst + kBlockRegisters) ||
           (r >= kGatewayBlockFirst && r < kGatewayBlockFirst + kBlockRegisters);
}

// The register a read of `unit` must carry at `r`; false outside the tables. `known` is false
// for a register of the diagnostic blocks, whose value is not checked.
bool expectedRegister(int unit, int r, bool maxOff, const Masks& masks, uint16_t& value, bool& known) {
    known = !inDiagnosticBlock(unit, r);
    if (!known) return true;
    const MeasurementStore& s = store();
    if (!maxOff && r >= 16 && r <= 18) {
        if (unit >= kSlaveCount) return false;
        const UnitRegisters m = s.readUnit(unit);
        value = r == 16   ? static_cast<uint16_t>(m.maxChannel + 1)
                : r == 17 ? static_cast<uint16_t>(m.maxTenths)
                          : masks.of[static_cast<size_t>(unit)];
        return true;
    }
    const int cell = unit * kChannelCount + r;
    if (cell < 0 || cell >= kRegisterCells) return false;
    value = static_cast<uint16_t>(
        s.readUnit(cell / kChannelCount).cells[static_cast<size_t>(cell % kChannelCount)]);
    return true;
}

void requireException(std::string_view request, std::string_view response, uint8_t code) {
    fuzz::require(response.size() == 9 && word(response, 4) == kExceptionLength, "exception length 3");
    fuzz::require(byteAt(response, 7) == (byteAt(request, 7) | kExceptionFlag), "exception flag");
    fuzz::require(byteAt(response, 8) == code, "exception code");
}

void checkRead(std::string_view request, std::string_view response, bool maxOff, const Masks& masks) {
    if (request.size() != kHeader + kReadRequestLength)
        return requireException(request, response, kIllegalDataValue);
    const int unit = byteAt(request, kUnitAt);
    const auto first = static_cast<int16_t>(word(request, kFirstRegisterAt));
    const auto count = static_cast<int16_t>(word(request, kRegisterCountAt));
    if (count < 0 || count > kMaxReadRegisters) return requireException(request, response, kIllegalDataValue);
    uint16_t values[kMaxReadRegisters] = {};
    bool known[kMaxReadRegisters] = {};
    bool inside = true;
    for (int i = 0; inside && i < count; ++i)
        inside = expectedRegister(unit, first + i, maxOff, masks, values[i], known[i]);
    if (!inside) return requireException(request, response, kIllegalDataAddress);
    fuzz::require(response.size() == 9 + 2 * static_cast<size_t>(count), "read response size");
    fuzz::require(word(response, 4) == 2 * count + 3, "read length");
    fuzz::require(byteAt(response, 7) == byteAt(request, 7), "function echoed");
    fuzz::require(byteAt(response, 8) == 2 * count, "byte count");
    for (int i = 0; i < count; ++i)
        fuzz::require(!known[i] || word(response, 9 + 2 * static_cast<size_t>(i)) == values[i],
                      "register value");
}

// Functions 6 and 16 of one register: the mask of the unit, whatever the address.
void checkWrite(std::string_view request, std::string_view response, Masks& masks) {
    const bool six = byteAt(request, kFunctionAt) == kFunctionWriteMask;
    const bool fits = six ? request.size() == kHeader + kWriteMaskRequestLength
                          : request.size() == kHeader + kWriteOneRequestLength &&
                                word(request, kRegisterCountAt) == kWriteOneQuantity &&
                                byteAt(request, kByteCountAt) == kWriteOneByteCount;
    if (!fits) return requireException(request, response, kIllegalDataValue);
    const int unit = byteAt(request, kUnitAt);
    if (unit >= kSlaveCount) return requireException(request, response, kIllegalDataAddress);
    masks.of[static_cast<size_t>(unit)] = word(request, six ? kRegisterCountAt : kFirstValueAt);
    fuzz::require(response.size() == 12 && word(response, 4) == kWriteAnswerLength, "write answer length");
    fuzz::require(response.substr(6) == request.substr(6, 6), "unit, function, address, value or quantity");
}

void checkResponse(std::string_view request, std::string_view response, bool maxOff, Masks& masks) {
    fuzz::require(response.substr(0, 4) == request.substr(0, 4), "identifiers echoed");
    fuzz::require(byteAt(response, kUnitAt) == byteAt(request, kUnitAt), "unit echoed");
    switch (byteAt(request, kFunctionAt)) {
        case kFunctionReadHolding:
        case kFunctionReadInput: return checkRead(request, response, maxOff, masks);
        case kFunctionWriteMask:
        case kFunctionWriteMultiple: return checkWrite(request, response, masks);
        default: return requireException(request, response, kIllegalFunction);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ModbusFlags flags;
    flags.maxRegistersOff = data[0] & 1;
    flags.logTraffic = data[0] & 2;
    const size_t segment = size_t{data[1]} + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    Masks masks;
    for (int s = 0; s < kSlaveCount; ++s) masks.of[static_cast<size_t>(s)] = store().readUnit(s).maxMask;

    EventLog log;
    std::string replies;
    bool closed = false;
    {
        ModbusClients clients(log);
        ModbusConnection connection(store(), log, flags, clients, IpAddress{}, ClientAccess::readWrite);
        for (size_t at = 0; at < stream.size() && !closed; at += segment) {
            try {
                connection.execute(stream.substr(at, segment), replies);
            } catch (const NotModbusError&) {
                closed = true;
            }
        }
    }

    // The stream's requests one after another, each with the response it got.
    size_t at = 0;
    size_t answered = 0;
    size_t requests = 0;
    bool notModbus = false;
    while (stream.size() - at >= kHeader) {
        const size_t length = word(stream, at + kLengthAt);
        notModbus = length < kMinRequestLength || length > kMaxRequestLength;
        if (notModbus || stream.size() - at < kHeader + length) break;
        const std::string_view request = stream.substr(at, kHeader + length);
        fuzz::require(replies.size() - answered >= kHeader + kExceptionLength, "every request answered");
        const size_t answerLength = word(replies, answered + kLengthAt);
        fuzz::require(answerLength >= kExceptionLength && kHeader + answerLength <= replies.size() - answered,
                      "every answer whole");
        const std::string_view response(replies.data() + answered, kHeader + answerLength);
        checkResponse(request, response, flags.maxRegistersOff, masks);
        at += request.size();
        answered += response.size();
        ++requests;
    }
    fuzz::require(answered == replies.size(), "one response per request, nothing more");
    fuzz::require(closed == notModbus, "closed exactly at a length outside 2..254");
    for (int s = 0; s < kSlaveCount; ++s)
        fuzz::require(store().readUnit(s).maxMask == masks.of[static_cast<size_t>(s)], "masks written");
    if (flags.logTraffic) {
        const auto lines = log.snapshot();
        fuzz::require(static_cast<size_t>(std::count(lines.begin(), lines.end(), kDumpEnd)) == requests,
                      "one response dump per request");
    }
    return 0;
}
