#include "inmodbus.h"

namespace pelvan {

namespace {

int16_t word(const uint8_t* high) { return static_cast<int16_t>((high[0] << 8) | high[1]); }

}  // namespace

void inmodbus::loadRequest(const uint8_t* frame) {
    transactionId[0] = frame[0];
    transactionId[1] = frame[1];
    protocolId[0] = frame[2];
    protocolId[1] = frame[3];
    requestLength = word(frame + 4);
    adres = frame[6];
    kod = frame[7];
    firstRegister = word(frame + 8);
    registerCount = word(frame + 10);
}

}  // namespace pelvan
