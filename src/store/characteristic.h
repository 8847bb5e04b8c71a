// Sensor characteristics: thermocouple voltage (kind 'K', mV) or type 'T' quantity to degrees C.
#pragma once

namespace pelvan {

constexpr double kBelowRange = -99.9;  // returned exactly, never computed
constexpr double kAboveRange = -99.5;

// Returns degrees C, kBelowRange or kAboveRange; 0.0 for a kind other than 'K' and 'T'.
double convertCharacteristic(double x, char kind);

}  // namespace pelvan
