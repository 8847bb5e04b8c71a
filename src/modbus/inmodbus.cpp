#include "modbus/inmodbus.h"

namespace pelvan {

namespace {

// The 16-bit field at `at`, high byte first; 0 when the request ends before its last byte.
int16_t word(const uint8_t* request, size_t size, size_t at) {
    if (at + 2 > size) return 0;
    return static_cast<int16_t>((request[at] << 8) | request[at + 1]);
}

}  // namespace

void inmodbus::loadRequest(const uint8_t* request, size_t size) {
    transactionId[0] = request[kTransactionIdAt];
    transactionId[1] = request[kTransactionIdAt + 1];
    protocolId[0] = request[kProtocolIdAt];
    protocolId[1] = request[kProtocolIdAt + 1];
    requestLength = word(request, size, kLengthAt);
    adres = request[kUnitAt];
    kod = request[kFunctionAt];
    firstRegister = word(request, size, kFirstRegisterAt);
    registerCount = word(request, size, kRegisterCountAt);
    byteCount = size > kByteCountAt ? request[kByteCountAt] : 0;
    firstValue = word(request, size, kFirstValueAt);
}

}  // namespace pelvan
