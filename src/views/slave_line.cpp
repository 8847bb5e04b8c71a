/*
 * Builds one blank-separated text line from a unit's registers, scaling tenths to degrees and
 * leaving the trailing blank in place.
 */
#include "views/slave_line.h"

#include "base/number_text.h"

namespace pelvan {

namespace {

constexpr double kTenthsPerDegree = 10.0;

}  // namespace

std::string slaveLine(int s, const UnitRegisters& unit, double coldJunction) {
    const std::string number = std::to_string(s);
    std::string line = "SLAVE nr" + number + " ";
    for (const int16_t cell : unit.cells) line += formatGeneral(cell / kTenthsPerDegree) + " ";
    line += "CJ" + number + " " + formatGeneral(coldJunction) + " ";
    // maxChannel counts from 0, so a maximum in channel 4 reads NoMx5.
    line += "NoMx" + std::to_string(unit.maxChannel + 1) + " ";
    line += "MAX" + formatGeneral(unit.maxTenths / kTenthsPerDegree) + " ";
    line += "MASKA" + std::to_string(static_cast<unsigned>(unit.maxMask)) + " ";
    return line;
}

}  // namespace pelvan
