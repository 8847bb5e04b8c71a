#include "modbus/inmodbus.h"

namespace pelvan {

namespace {

int16_t word(const uint8_t* high) { return static_cast<int16_t>((high[0] << 8) | high[1]); }

}  // namespace

void inmodbus::loadRequest(const uint8_t* frame) {
    transactionId[0] = frame[kTransactionIdAt];
    transactionId[1] = frame[kTransactionIdAt + 1];
    protocolId[0] = frame[kProtocolIdAt];
    protocolId[1] = frame[kProtocolIdAt + 1];
    requestLength = word(frame + kLengthAt);
    adres = frame[kUnitAt];
    kod = frame[kFunctionAt];
    firstRegister = word(frame + kFirstRegisterAt);
    registerCount = word(frame + kRegisterCountAt);
}

}  // namespace pelvan
