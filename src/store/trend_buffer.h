// A bounded history per slave of what its publications served, for the trend chart: at most
// one sample per period of kTrendPeriodSeconds, the newest kTrendSamples of them.
#pragma once

#include "store/measurement.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace pelvan {

constexpr int kTrendPeriodSeconds = 5;
constexpr int kTrendSpanSeconds = 60 * 60;
constexpr int kTrendSamples = kTrendSpanSeconds / kTrendPeriodSeconds;  // 720

// What one publication served: the 16 cells and the maximum, in tenths or a code.
struct TrendSample {
    uint32_t second;  // seconds since 1970-01-01 UTC
    std::array<int16_t, kChannelCount> cells;
    int16_t maxTenths;
};

// Written and read on the publishing thread only (the user-interface thread): no lock.
// All of it is allocated with the buffer (about 3.5 MiB for 128 slaves).
class TrendBuffer {
public:
    // Enters what slave s (0 <= s < kSlaveCount) served at `time`: it replaces the newest
    // sample when that lies in the same period, otherwise it takes the next slot of the ring,
    // the oldest sample's once the ring is full. Never allocates.
    void record(int s, std::chrono::system_clock::time_point time, const int16_t (&cells)[kChannelCount],
                int16_t maxTenths);

    // Slave s's samples taken at `since` or later, oldest first.
    std::vector<TrendSample> samples(int s, std::chrono::system_clock::time_point since) const;

private:
    struct SlaveTrend {
        std::array<TrendSample, kTrendSamples> ring;
        int newest = -1;  // slot of the newest sample; -1 while empty
        int count = 0;
    };
    std::array<SlaveTrend, kSlaveCount> slaves_{};
};

}  // namespace pelvan
