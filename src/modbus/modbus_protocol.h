// The Modbus TCP the server speaks: the MBAP header and the places of a request's fields, the
// function codes answered, the exception codes sent, and the lengths of requests and responses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvan {

// Byte offsets of a request's fields; each 16-bit field high byte first. The MBAP header is
// the identifiers, the length and the unit; the PDU (function code and data) follows it.
// A response begins with the same header: the identifiers echoed, its own length, the unit.
constexpr size_t kTransactionIdAt = 0;
constexpr size_t kProtocolIdAt = 2;
constexpr size_t kLengthAt = 4;
constexpr size_t kUnitAt = 6;  // the MBAP length counts the bytes from here to the end
constexpr size_t kFunctionAt = 7;
constexpr size_t kFirstRegisterAt = 8;   // functions 6 and 16: the register address
constexpr size_t kRegisterCountAt = 10;  // function 6: the value written; 16: the quantity
constexpr size_t kByteCountAt = 12;      // function 16: the bytes of values that follow
constexpr size_t kFirstValueAt = 13;     // function 16: the first value written

// The MBAP lengths a request can have: a unit and a function code at least, a PDU of 253
// bytes at most. A request is the kUnitAt bytes before the unit and the length that follows.
constexpr int kMinRequestLength = 2;
constexpr int kMaxRequestLength = 254;
constexpr size_t kMaxRequestSize = kUnitAt + kMaxRequestLength;

// Function codes of the server; every other code is refused as an illegal function.
enum FunctionCode : uint8_t {
    kFunctionReadHolding = 3,  // the read whose dump lists the registers
    kFunctionReadInput = 4,
    kFunctionWriteMask = 6,       // sets a slave's channel mask; echoed
    kFunctionWriteMultiple = 16,  // of one register only: the mask, as function 6 sets it
};

// The MBAP length of each request served: the unit, the function code and its fields.
constexpr int kReadRequestLength = 6;       // 3, 4: first register, count
constexpr int kWriteMaskRequestLength = 6;  // 6: register address, value
constexpr int kWriteOneRequestLength = 9;   // 16: register address, quantity 1, byte count 2, value
constexpr int kWriteOneQuantity = 1;
constexpr int kWriteOneByteCount = 2;

constexpr uint8_t kExceptionFlag = 0x80;  // set in the function code of an exception response

// Exception codes of the server.
enum ExceptionCode : uint8_t {
    kIllegalFunction = 0x01,     // a function code the server does not serve
    kIllegalDataAddress = 0x02,  // a register or unit outside the tables
    kIllegalDataValue = 0x03,    // a count outside 0..kMaxReadRegisters, a request of the wrong length
};

constexpr int kMaxReadRegisters = 127;  // the byte count of a read must fit one byte

// An MBAP length counts the unit identifier, the function code and what follows them.
constexpr uint16_t kExceptionLength = 3;     // unit, function, exception code
constexpr uint16_t kReadLengthOverhead = 3;  // unit, function, byte count; then the registers
constexpr uint16_t kWriteAnswerLength = 6;   // unit, function, register address, value or quantity

}  // namespace pelvan
