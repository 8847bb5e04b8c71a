// The answer to one Modbus request: a read of registers or the write of a slave's mask.
#pragma once

#include "modbus/inmodbus.h"
#include "store/measurement.h"

#include <string>

namespace pelvan {

// Appends the response to the request held in `frame` to `response`. Function 6 sets the
// channel mask of slave `adres` and echoes the request; every other function code reads
// `registerCount` registers from `firstRegister` of unit `adres` and sets `sumkon` and
// `sumkondata`. With `maxRegistersOff` registers 16..18 are plain cells of the image.
// The registers of each unit a read touches (its cells and maxima) come from one publication
// of that unit; a read spanning several units is consistent per unit, not across them.
// A request reaching outside the tables, or a count outside 0..127, gets an exception
// response instead (recorded in `exceptionCode`), and nothing is read or written.
void answerModbusRequest(inmodbus& frame, MeasurementStore& store, bool maxRegistersOff,
                         std::string& response);

}  // namespace pelvan
