// The answer to one Modbus request: a read of registers, the write of a slave's mask, or an
// exception.
#pragma once

#include "files/client_rules.h"
#include "modbus/inmodbus.h"
#include "store/measurement.h"

#include <string>

namespace pelvan {

// Appends the response to the whole request held in `frame` to `response`, by its function:
// - 3 and 4 read `registerCount` registers from `firstRegister` of unit `adres` and set
//   `sumkon` and `sumkondata`. With `maxRegistersOff` registers 16..18 are plain cells of
//   the image. The registers of each unit a read touches (its cells, maxima and slave block)
//   come from one publication of that unit; a read spanning several units is consistent per
//   unit. The gateway block says `clients` Modbus clients are connected.
// - 6 sets the channel mask of slave `adres` to `registerCount` and echoes the request.
// - 16 of one register does what 6 does with its value, and answers with the register
//   address and the quantity.
// A write (6 or 16) from a client whose `access` is only read gets exception 01, before any
// other check, and so does any other function code; a request whose length does not fit its
// function, or a count outside 0..127, exception 03; one reaching outside the tables,
// exception 02. The exception is recorded in `exceptionCode`, and nothing is read or written.
void answerModbusRequest(inmodbus& frame, MeasurementStore& store, bool maxRegistersOff, ClientAccess access,
                         int clients, std::string& response);

}  // namespace pelvan
