// The request and response dumps that the event log holds while Modbus traffic is shown.
#pragma once

#include "base/event_log.h"
#include "modbus/inmodbus.h"
#include "store/measurement.h"

namespace pelvan {

// The line that follows every request dump.
inline constexpr const char* kRequestDumpEnd = "koniec_ZAPYTANIA";

// The fields of the request held in `frame`; 0 for those it is too short to carry.
void logModbusRequest(const inmodbus& frame, EventLog& log);
// The response just answered to `frame`: its header, and for function 3 the registers as the
// image holds them, for a mask write (function 6, or 16 of one register) the mask written.
// An exception response shows its header (length 3, the function code with the exception
// flag) and the line "Wyjatek: " with its code.
void logModbusResponse(const inmodbus& frame, const MeasurementStore& store, EventLog& log);

}  // namespace pelvan
