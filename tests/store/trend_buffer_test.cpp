#include "store/trend_buffer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelvan;
using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

namespace {

const Time kStart{seconds(1'800'000'000)};  // a multiple of the period

void recordValue(TrendBuffer& trend, int s, Time at, int16_t value) {
    int16_t cells[kChannelCount];
    for (int16_t& cell : cells) cell = value;
    trend.record(s, at, cells, value);
}

}  // namespace

TEST(TrendBuffer, KeepsTheNewestPublicationOfEachPeriod) {
    auto trend = std::make_unique<TrendBuffer>();
    recordValue(*trend, 4, kStart, 100);
    recordValue(*trend, 4, kStart + seconds(4), 101);  // same period: replaces
    recordValue(*trend, 4, kStart + seconds(5), 102);  // next period
    recordValue(*trend, 5, kStart + seconds(6), 300);  // another slave: its own ring
    const auto samples = trend->samples(4, kStart);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].second, 1'800'000'004u);
    EXPECT_EQ(samples[0].cells[15], 101);
    EXPECT_EQ(samples[0].maxTenths, 101);
    EXPECT_EQ(samples[1].second, 1'800'000'005u);
    EXPECT_EQ(samples[1].cells[0], 102);
    EXPECT_EQ(trend->samples(5, kStart).size(), 1u);
    EXPECT_TRUE(trend->samples(6, kStart).empty());
}

// The ring holds an hour at one sample per period; beyond that the oldest go, in order.
TEST(TrendBuffer, IsBoundedAndWrapsOldestFirst) {
    auto trend = std::make_unique<TrendBuffer>();
    const int extra = 25;
    for (int i = 0; i < kTrendSamples + extra; ++i)
        recordValue(*trend, 127, kStart + seconds(i * kTrendPeriodSeconds), static_cast<int16_t>(i % 1000));
    const auto all = trend->samples(127, kStart);
    ASSERT_EQ(all.size(), static_cast<size_t>(kTrendSamples));
    EXPECT_EQ(all.front().cells[0], extra);
    EXPECT_EQ(all.back().cells[0], (kTrendSamples + extra - 1) % 1000);
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_EQ(all[i].second, all[i - 1].second + kTrendPeriodSeconds) << i;

    // `since` leaves out the older ones.
    const Time since = kStart + seconds((kTrendSamples + extra - 3) * kTrendPeriodSeconds);
    EXPECT_EQ(trend->samples(127, since).size(), 3u);
}
