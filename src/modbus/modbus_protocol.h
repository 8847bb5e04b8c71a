// The Modbus TCP the server speaks: the 12-byte request and the places of its fields, the
// function codes answered, the exception codes sent, and the lengths of the responses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvan {

// Every request: MBAP header (identifiers, length, unit), function code, two 16-bit words.
constexpr size_t kModbusRequestSize = 12;

// Byte offsets of a request's fields; each 16-bit field high byte first. A response begins
// with the same header: the identifiers echoed, its own length, the unit, the function code.
constexpr size_t kTransactionIdAt = 0;
constexpr size_t kProtocolIdAt = 2;
constexpr size_t kLengthAt = 4;
constexpr size_t kUnitAt = 6;
constexpr size_t kFunctionAt = 7;
constexpr size_t kFirstRegisterAt = 8;   // function 6: the register address
constexpr size_t kRegisterCountAt = 10;  // function 6: the value written, the mask

// Function codes of the server. Every code but kFunctionWriteMask is answered as a read.
enum FunctionCode : uint8_t {
    kFunctionReadHolding = 3,  // the read whose dump lists the registers
    kFunctionReadInput = 4,
    kFunctionWriteMask = 6,  // sets a slave's channel mask; echoed
};

constexpr uint8_t kExceptionFlag = 0x80;  // set in the function code of an exception response

// Exception codes of the server.
enum ExceptionCode : uint8_t {
    kIllegalDataAddress = 0x02,  // a register or unit outside the tables
    kIllegalDataValue = 0x03,    // a register count outside 0..kMaxReadRegisters
};

constexpr int kMaxReadRegisters = 127;  // the byte count of a read must fit one byte

// An MBAP length counts the unit identifier, the function code and what follows them.
constexpr uint16_t kExceptionLength = 3;     // unit, function, exception code
constexpr uint16_t kReadLengthOverhead = 3;  // unit, function, byte count; then the registers

}  // namespace pelvan
