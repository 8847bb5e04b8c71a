/*
 * Each slave has its own ring, where record folds the publications of one period into a single
 * slot and samples reads the slots back from oldest to newest. Both rely on newest and count:
 * record moves them, samples derives its starting slot from them. Times are kept as whole seconds
 * in 32 bits.
 */
#include "store/trend_buffer.h"

#include <algorithm>

namespace pelvan {

namespace {

uint32_t secondsSinceEpoch(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    // A time before the epoch counts as 0; cast without the clamp it would wrap to a huge second.
    return static_cast<uint32_t>(std::max<decltype(seconds)>(seconds, 0));
}

}  // namespace

void TrendBuffer::record(int s, std::chrono::system_clock::time_point time,
                         const int16_t (&cells)[kChannelCount], int16_t maxTenths) {
    SlaveTrend& trend = slaves_[static_cast<size_t>(s)];
    const uint32_t second = secondsSinceEpoch(time);
    // Periods are aligned to the epoch: seconds 12 and 14 share period 2, while 15 opens period 3.
    const bool samePeriod =
        trend.newest >= 0 && trend.ring[static_cast<size_t>(trend.newest)].second / kTrendPeriodSeconds ==
                                 second / kTrendPeriodSeconds;
    if (!samePeriod) {
        trend.newest = (trend.newest + 1) % kTrendSamples;
        trend.count = std::min(trend.count + 1, kTrendSamples);
    }
    TrendSample& sample = trend.ring[static_cast<size_t>(trend.newest)];
    sample.second = second;
    std::copy(std::begin(cells), std::end(cells), sample.cells.begin());
    sample.maxTenths = maxTenths;
}

std::vector<TrendSample> TrendBuffer::samples(int s, std::chrono::system_clock::time_point since) const {
    const SlaveTrend& trend = slaves_[static_cast<size_t>(s)];
    const uint32_t first = secondsSinceEpoch(since);
    std::vector<TrendSample> out;
    out.reserve(static_cast<size_t>(trend.count));
    // With newest 4 and count 720 this gives slot 5; adding kTrendSamples keeps the dividend from
    // going negative.
    const int oldest = (trend.newest - trend.count + 1 + kTrendSamples) % kTrendSamples;
    for (int i = 0; i < trend.count; ++i) {
        const TrendSample& sample = trend.ring[static_cast<size_t>((oldest + i) % kTrendSamples)];
        if (sample.second >= first) out.push_back(sample);
    }
    return out;
}

}  // namespace pelvan
