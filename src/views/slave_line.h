// One slave's measured values, cold junction and maximum as a line of the diagnostic views.
#pragma once

#include "store/measurement.h"

#include <string>

namespace pelvan {

// "SLAVE nr<s> ", the unit's 16 register cells in degrees each followed by a blank,
// "CJ<s> <cold junction> ", "NoMx<maxChannel + 1> ", "MAX<maxTenths in degrees> ",
// "MASKA<maxMask> ": slave s as one publication left it (MeasurementStore::readUnit).
// Real numbers in the general form with the regional decimal separator.
std::string slaveLine(int s, const UnitRegisters& unit, double coldJunction);

}  // namespace pelvan
