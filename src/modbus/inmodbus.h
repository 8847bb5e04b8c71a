// The Modbus frame record of one client connection: the last request, the length fields of
// the last register-read answer, and the exception sent for the last request, if any.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvan {

constexpr size_t kModbusRequestSize = 12;  // every request: MBAP header, function code, two words

// Function codes and exception codes of the server.
constexpr uint8_t kFunctionWriteMask = 6;      // sets a slave's channel mask; echoed
constexpr uint8_t kFunctionReadHolding = 3;    // the read whose dump lists the registers
constexpr uint8_t kExceptionFlag = 0x80;       // set in the function code of an exception response
constexpr uint8_t kIllegalDataAddress = 0x02;  // a register or unit outside the tables
constexpr uint8_t kIllegalDataValue = 0x03;    // a register count outside 0..kMaxReadRegisters
constexpr int kMaxReadRegisters = 127;         // the byte count of a read must fit one byte
constexpr uint16_t kExceptionLength = 3;       // MBAP length of an exception: unit, function, code

struct inmodbus {
    uint8_t transactionId[2] = {0, 0};  // request bytes 0, 1 (high, low); echoed
    uint8_t protocolId[2] = {0, 0};     // request bytes 2, 3 (high, low); echoed, never tested
    uint8_t adres = 0;                  // request byte 6: unit identifier = slave number
    uint8_t kod = 0;                    // request byte 7: function code
    int16_t requestLength = 0;          // request bytes 4, 5: MBAP length, never consulted
    int16_t firstRegister = 0;          // request bytes 8, 9
    int16_t registerCount = 0;          // request bytes 10, 11; for function 6 the mask
    uint16_t sumkon = 0;                // MBAP length of the last register-read response
    uint8_t sumkondata = 0;             // byte count of the last register-read response
    uint8_t exceptionCode = 0;          // exception answered to the last request, 0 for none

    // Takes the 12 bytes of one request, each 16-bit field high byte first.
    void loadRequest(const uint8_t* frame);
};

}  // namespace pelvan
