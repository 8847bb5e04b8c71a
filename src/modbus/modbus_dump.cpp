#include "modbus/modbus_dump.h"

#include "modbus/modbus_register_map.h"

#include <string>

namespace pelvan {

namespace {

// Bytes are dumped unsigned, 16-bit fields signed.
std::string line(const char* label, int value) { return label + std::to_string(value); }

// One line or two per register read: the image, never the maximum registers, whatever
// CheckBox6 says; one line per word of a diagnostic block.
void logReadRegisters(const inmodbus& frame, const MeasurementStore& store, EventLog& log) {
    const int first = frame.firstRegister;
    const int end = first + frame.registerCount;
    for (int r = first; r < end; ++r) {
        if (r == kMaxChannelRegister || r == kMaxTenthsRegister) {
            log.append("Dana 16,17");
            continue;
        }
        const auto place = locateRegister(frame.adres, r, RegisterView::imageOnly);
        if (!place) {
            // Only the mask register of the last slave lies past the image's end.
            log.append("Dana 18 maska");
            continue;
        }
        if (place->source != RegisterSource::cell) {
            // A word of a diagnostic block: no cell of the image.
            log.append("Dana diagnostyczna " + std::to_string(r));
            continue;
        }
        const int16_t value = store.cell(place->cell());
        const auto bits = static_cast<uint16_t>(value);
        log.append(line("Dana ", value));
        log.append(">>DanaLH " + std::to_string(r) + "  " + std::to_string(bits & 0xFF) + "  " +
                   std::to_string(bits >> 8));
    }
}

}  // namespace

void logModbusRequest(const inmodbus& frame, EventLog& log) {
    log.append("");
    log.append("");
    log.append("ODEBRANE");
    log.append(line("Identyfikator1: ", frame.transactionId[0]));
    log.append(line("Identyfikator2: ", frame.transactionId[1]));
    log.append(line("Zero1: ", frame.protocolId[0]));
    log.append(line("Zero22: ", frame.protocolId[1]));
    log.append(line("Ilosc B przychodzacych: ", frame.requestLength));
    log.append(line("Numer slav'a: ", frame.adres));
    log.append(line("Kod slav'a: ", frame.kod));
    log.append(line("Pierwszy rejestr: ", frame.firstRegister));
    log.append(line("Ilosc rejestrow: ", frame.registerCount));
}

void logModbusResponse(const inmodbus& frame, const MeasurementStore& store, EventLog& log) {
    // answerModbusRequest clears the code at the start of each request, so a nonzero value belongs
    // to this one.
    const bool exception = frame.exceptionCode != 0;
    // An exception response carries length 3 and the flagged code; sumkon stays as it was.
    const int length = exception ? kExceptionLength : frame.sumkon;
    // A refused function 3 is logged as 131, the code with its top bit set, as in the response.
    const int kod = exception ? (frame.kod | kExceptionFlag) : frame.kod;

    log.append("");
    log.append("WYSYLANIE");
    log.append(line(">>identyfikator1: ", frame.transactionId[0]));
    log.append(line(">>identyfikator2: ", frame.transactionId[1]));
    log.append(line(">>Zero1: ", frame.protocolId[0]));
    log.append(line(">>Zero2: ", frame.protocolId[1]));
    // The length is split because it can exceed one byte: a read of 127 registers has 254 data
    // bytes and length 257, logged as 1 and 1.
    log.append(line(">>inmodbus.sumkon.cData[HB] : ", length >> 8));
    log.append(line(">>inmodbus.sumkon.cData[LB] : ", length & 0xFF));
    log.append(line(">>inmodbus.adres : ", frame.adres));
    log.append(line(">>inmodbus.kod : ", kod));

    if (exception) {
        log.append(line("Wyjatek: ", frame.exceptionCode));
    } else if (frame.kod == kFunctionReadHolding) {
        log.append(line(">>inmodbus.sumkondata : ", frame.sumkondata));
        log.append(line("Pierwszy rejestr: ", frame.firstRegister));
        log.append(line("Ilosc rejestrow: ", frame.registerCount));
        logReadRegisters(frame, store, log);
    } else if (frame.kod == kFunctionWriteMask || frame.kod == kFunctionWriteMultiple) {
        log.append(">>inmodbus.sumkondata : 4");
        log.append(line("Pierwsza dana: ", frame.firstRegister));
        // maskWritten() picks the field by function: registerCount for 6, firstValue for 16, where
        // registerCount holds the quantity instead.
        log.append(line("Druga dana, maska: ", frame.maskWritten()));
    }
    log.append("-------------------------------------");
}

}  // namespace pelvan
