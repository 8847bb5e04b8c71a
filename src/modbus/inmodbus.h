// The Modbus frame record of one client connection: the last request, the length fields of
// the last register-read answer, and the exception sent for the last request, if any.
#pragma once

#include "modbus/modbus_protocol.h"

#include <cstddef>
#include <cstdint>

namespace pelvan {

struct inmodbus {
    uint8_t transactionId[2] = {0, 0};  // request bytes 0, 1 (high, low); echoed
    uint8_t protocolId[2] = {0, 0};     // request bytes 2, 3 (high, low); echoed, never tested
    uint8_t adres = 0;                  // request byte 6: unit identifier = slave number
    uint8_t kod = 0;                    // request byte 7: function code
    int16_t requestLength = 0;          // request bytes 4, 5: MBAP length, the bytes from byte 6 on
    int16_t firstRegister = 0;          // request bytes 8, 9
    int16_t registerCount = 0;          // request bytes 10, 11; for function 6 the mask
    uint8_t byteCount = 0;              // request byte 12: function 16's bytes of values
    int16_t firstValue = 0;             // request bytes 13, 14: function 16's first value
    uint16_t sumkon = 0;                // MBAP length of the last register-read response
    uint8_t sumkondata = 0;             // byte count of the last register-read response
    uint8_t exceptionCode = 0;          // exception answered to the last request, 0 for none

    // Takes one whole request of `size` bytes (kFunctionAt + 1 at least), each 16-bit field
    // high byte first. A field the request is too short to hold is 0.
    void loadRequest(const uint8_t* request, size_t size);
    // The mask that a write of function 6 or 16 carries.
    int16_t maskWritten() const { return kod == kFunctionWriteMultiple ? firstValue : registerCount; }
};

}  // namespace pelvan
