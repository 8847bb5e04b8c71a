// Modbus requests as a client sends them: 12-byte frames through the answer and both dumps.
// Input: one byte of options (bit 0: the maximum registers switched off), then the frames,
// answered one after another on one connection record.
#include "base/event_log.h"
#include "fuzz_temp_file.h"
#include "modbus/inmodbus.h"
#include "store/measurement.h"
#include "modbus/modbus_answer.h"
#include "modbus/modbus_dump.h"

#include <cstring>
#include <string>

using namespace pelvan;

namespace {

constexpr size_t kMaxFrames = 64;
constexpr const char* kDumpEnd = "-------------------------------------";

MeasurementStore& store() {
    static MeasurementStore* s = [] {
        auto* made = new MeasurementStore;
        for (int i = 0; i < kRegisterCells; ++i)
            made->registerImage[i].store(static_cast<int16_t>(i * 37 - 20000));
        return made;
    }();
    return *s;
}

uint16_t word(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
}

// The register a read of `unit` must carry at `r`; false outside the tables.
bool expectedRegister(int unit, int r, bool maxOff, uint16_t& value) {
    const MeasurementStore& s = store();
    if (!maxOff && r >= 16 && r <= 18) {
        if (unit >= kSlaveCount) return false;
        const SlaveMaximum& m = s.slaveMaxima[unit];
        value = r == 16 ? static_cast<uint16_t>(m.maxChannel.load() + 1)
              : r == 17 ? static_cast<uint16_t>(m.maxTenths.load())
                        : m.maxMask.load();
        return true;
    }
    const int cell = unit * kChannelCount + r;
    if (cell < 0 || cell >= kRegisterCells) return false;
    value = static_cast<uint16_t>(s.cell(cell));
    return true;
}

void checkRead(const inmodbus& frame, const uint8_t* request, const std::string& response,
               bool maxOff) {
    const int count = frame.registerCount;
    bool inside = count >= 0 && count <= kMaxReadRegisters;
    uint16_t values[kMaxReadRegisters] = {};
    for (int i = 0; inside && i < count; ++i)
        inside = expectedRegister(frame.adres, frame.firstRegister + i, maxOff, values[i]);
    fuzz::require(std::memcmp(response.data(), request, 4) == 0, "identifiers echoed");
    if (!inside) {
        fuzz::require(response.size() == 9, "exception response is 9 bytes");
        fuzz::require(word(response, 4) == kExceptionLength, "exception length 3");
        fuzz::require(static_cast<uint8_t>(response[7]) == (frame.kod | kExceptionFlag), "exception flag");
        fuzz::require(frame.exceptionCode != 0 && static_cast<uint8_t>(response[8]) == frame.exceptionCode,
                      "exception code recorded and sent");
        return;
    }
    fuzz::require(frame.exceptionCode == 0, "no exception for a read inside the tables");
    fuzz::require(response.size() == 9 + 2 * static_cast<size_t>(count), "read response size");
    fuzz::require(word(response, 4) == 2 * count + 3 && frame.sumkon == 2 * count + 3, "read length");
    fuzz::require(static_cast<uint8_t>(response[8]) == 2 * count && frame.sumkondata == 2 * count,
                  "byte count");
    fuzz::require(static_cast<uint8_t>(response[6]) == frame.adres &&
                  static_cast<uint8_t>(response[7]) == frame.kod, "unit and function echoed");
    for (int i = 0; i < count; ++i)
        fuzz::require(word(response, 9 + 2 * static_cast<size_t>(i)) == values[i], "register value");
}

void checkWrite(const inmodbus& frame, const uint8_t* request, const std::string& response) {
    if (frame.adres >= kSlaveCount) {
        fuzz::require(response.size() == 9 && frame.exceptionCode == kIllegalDataAddress,
                      "mask write outside the tables is refused");
        return;
    }
    fuzz::require(response.size() == kModbusRequestSize &&
                  std::memcmp(response.data(), request, kModbusRequestSize) == 0,
                  "mask write echoed");
    fuzz::require(store().slaveMaxima[frame.adres].maxMask.load() ==
                  static_cast<uint16_t>(frame.registerCount), "mask stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + kModbusRequestSize) return 0;
    const bool maxOff = data[0] & 1;
    data += 1;
    size -= 1;
    inmodbus frame;  // one connection: the record carries over from request to request
    EventLog log;
    std::string response;
    for (size_t n = 0; n < kMaxFrames && size >= kModbusRequestSize;
         ++n, data += kModbusRequestSize, size -= kModbusRequestSize) {
        frame.loadRequest(data);
        logModbusRequest(frame, log);
        response.clear();
        answerModbusRequest(frame, store(), maxOff, response);
        logModbusResponse(frame, store(), log);
        if (frame.kod == kFunctionWriteMask) checkWrite(frame, data, response);
        else checkRead(frame, data, response, maxOff);
        const auto lines = log.snapshot();
        fuzz::require(!lines.empty() && lines.back() == kDumpEnd, "response dump ends with its rule");
        log.clear();
    }
    return 0;
}
