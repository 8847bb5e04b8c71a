// The Modbus frame record of one client connection: the last request, the length fields of
// the last register-read answer, and the exception sent for the last request, if any.
#pragma once

#include "modbus/modbus_protocol.h"

#include <cstdint>

namespace pelvan {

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

    // Takes the kModbusRequestSize bytes of one request, each 16-bit field high byte first.
    void loadRequest(const uint8_t* frame);
};

}  // namespace pelvan
