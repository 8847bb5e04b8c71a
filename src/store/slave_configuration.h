// The slave configuration file: per-slave and per-channel gain and offset.
#pragma once

#include "store/measurement.h"

#include <string>

namespace pelvan {

// The four calibration tables the file writes, each indexed by slave (and channel 0..15).
struct CalibrationTables {
    double (&slaveOffset)[kSlaveCount];
    double (&slaveGain)[kSlaveCount];
    double (&channelGain)[kSlaveCount][kChannelCount];
    double (&channelOffset)[kSlaveCount][kChannelCount];
};

// Reads the slave configuration file `fileName` into `tables`, line by line; entries the file
// does not name keep their values, and a missing file changes nothing. A number that does not
// convert throws ConversionError in Polish naming the file (its full path) and line and saying
// what to do; earlier lines stay applied.
void readSlaveConfiguration(const std::string& fileName, CalibrationTables tables);

}  // namespace pelvan
