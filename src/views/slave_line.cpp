#include "views/slave_line.h"

#include "base/number_text.h"

namespace pelvan {

namespace {

constexpr double kTenthsPerDegree = 10.0;

}  // namespace

std::string slaveLine(const MeasurementStore& store, int s) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const std::string number = std::to_string(s);
    std::string line = "SLAVE nr" + number + " ";
    for (int c = 0; c < kChannelCount; ++c)
        line += formatGeneral(store.cell(s * kChannelCount + c) / kTenthsPerDegree) + " ";
    line += "CJ" + number + " " + formatGeneral(store.measurement.slaveRecords[s].coldJunction) + " ";
    const SlaveMaximum& max = store.slaveMaxima[s];
    line += "NoMx" + std::to_string(max.maxChannel.load(relaxed) + 1) + " ";
    line += "MAX" + formatGeneral(max.maxTenths.load(relaxed) / kTenthsPerDegree) + " ";
    line += "MASKA" + std::to_string(static_cast<unsigned>(max.maxMask.load(relaxed))) + " ";
    return line;
}

}  // namespace pelvan
