#include "views/trend_chart.h"

#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>

using namespace pelvan;
using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

namespace {

const Time kNow{seconds(1'800'000'000)};
const ChartSize kSize{800, 240, 6, 14};

uint32_t secondsBeforeNow(int s) { return static_cast<uint32_t>(1'800'000'000 - s); }

// A sample `ago` seconds before kNow with channel 1 at `channel1` (tenths or a code), every
// other channel without a value, the maximum equal to channel 1 when that is a reading.
TrendSample sample(int ago, int16_t channel1) {
    TrendSample s{secondsBeforeNow(ago), {}, kInitialMaxTenths};
    s.cells.fill(kNoValue);
    s.cells[0] = channel1;
    if (channel1 > kOverRange) s.maxTenths = channel1;
    return s;
}

const ChartSeries* findSeries(const ChartGeometry& chart, int series) {
    for (const ChartSeries& s : chart.series)
        if (s.series == series) return &s;
    return nullptr;
}

struct SeparatorGuard {
    explicit SeparatorGuard(char sep) : saved(decimalSeparator()) { setDecimalSeparator(sep); }
    ~SeparatorGuard() { setDecimalSeparator(saved); }
    char saved;
};

}  // namespace

TEST(TrendChart, FlatSeriesIsOneLevelLineAcrossTheMiddleWithADegreeOfScale) {
    SeparatorGuard comma(',');
    std::vector<TrendSample> samples;
    for (int ago = 600; ago >= 0; ago -= kTrendPeriodSeconds) samples.push_back(sample(ago, 215));
    const ChartGeometry chart = trendChart(samples, kSize, kNow, 60, "Slave 3");

    EXPECT_TRUE(chart.message.empty());
    ASSERT_EQ(chart.series.size(), 2u);  // channel 1 and the maximum; no empty channel
    ASSERT_EQ(chart.legend.size(), 2u);
    EXPECT_EQ(chart.legend[0].label.text, "1");
    EXPECT_EQ(chart.legend[1].label.text, "maks.");
    EXPECT_EQ(chart.legend[1].colour, seriesColour(kMaximumSeries));
    const ChartSeries& line = *findSeries(chart, 0);
    ASSERT_EQ(line.lines.size(), 1u);
    ASSERT_EQ(line.lines[0].size(), samples.size());
    const double middle = chart.plot.top + chart.plot.height / 2;
    for (const Point& p : line.lines[0]) EXPECT_NEAR(p.y, middle, 1e-9);
    EXPECT_NEAR(line.lines[0].back().x, chart.plot.right(), 1e-9);
    EXPECT_NEAR(line.lines[0].front().x, chart.plot.left + chart.plot.width * 5 / 6, 1e-9);

    // 21,0 to 22,0 in steps of 0,2, bottom to top, labels right of nothing but left of the plot.
    std::vector<std::string> labels;
    for (const Tick& t : chart.valueTicks) labels.push_back(t.label.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"21,0", "21,2", "21,4", "21,6", "21,8", "22,0"}));
    EXPECT_NEAR(chart.valueTicks.front().at, chart.plot.bottom(), 1e-9);
    EXPECT_NEAR(chart.valueTicks.back().at, chart.plot.top, 1e-9);
    EXPECT_LT(chart.valueTicks[0].label.at.x, chart.plot.left);
    EXPECT_EQ(chart.unit.text, "°C");
    // Every two series differ in colour, or in dash where the colours are alike.
    for (int a = 0; a <= kMaximumSeries; ++a)
        for (int b = a + 1; b <= kMaximumSeries; ++b) {
            const Rgb ca = seriesColour(a);
            const Rgb cb = seriesColour(b);
            const int distance = std::abs(ca.r - cb.r) + std::abs(ca.g - cb.g) + std::abs(ca.b - cb.b);
            EXPECT_TRUE(distance > 90 || seriesDashed(a) != seriesDashed(b))
                << seriesName(a) << " " << seriesName(b);
        }
    EXPECT_TRUE(seriesDashed(15));
    EXPECT_FALSE(seriesDashed(0));
    EXPECT_FALSE(seriesDashed(kMaximumSeries));
    for (const Tick& t : chart.valueTicks)  // a line of text apart: never over a value's label
        EXPECT_GE(std::abs(t.label.at.y - chart.unit.at.y), kSize.lineHeight) << t.label.text;
    EXPECT_GE(chart.unit.at.y - kSize.lineHeight / 2.0,
              chart.legend.back().label.at.y + kSize.lineHeight / 2.0)
        << "below the legend";

    // A tick every 10 minutes of local time across the hour, labelled hh:mm.
    ASSERT_GE(chart.timeTicks.size(), 6u);
    ASSERT_LE(chart.timeTicks.size(), 7u);
    for (size_t i = 0; i < chart.timeTicks.size(); ++i) {
        const Tick& t = chart.timeTicks[i];
        EXPECT_GE(t.at, chart.plot.left - 1e-9);
        EXPECT_LE(t.at, chart.plot.right() + 1e-9);
        ASSERT_EQ(t.label.text.size(), 5u);
        EXPECT_EQ(t.label.text[2], ':');
        EXPECT_EQ(t.label.text[4], '0');
        if (i > 0) {
            EXPECT_NEAR(t.at - chart.timeTicks[i - 1].at, chart.plot.width / 6, 1e-6);
        }
    }
}

// No value, a range code and a pause in the polling break the line; none of them is a point,
// so the scale stays with the readings (never down at -100 degrees).
TEST(TrendChart, GapsBreakTheLine) {
    const std::vector<TrendSample> samples = {
        sample(300, 200),
        sample(295, 210),
        sample(290, kNoValue),
        sample(285, 220),
        sample(280, kUnderRange),
        sample(275, 230),
        sample(270, 235),
        // 90 s without a publication
        sample(180, 240),
        sample(175, kOverRange),
    };
    const ChartGeometry chart = trendChart(samples, kSize, kNow, 60, "Slave 3");
    const ChartSeries& line = *findSeries(chart, 0);
    std::vector<size_t> runs;
    for (const auto& run : line.lines) runs.push_back(run.size());
    EXPECT_EQ(runs, (std::vector<size_t>{2, 1, 2, 1}));
    EXPECT_EQ(findSeries(chart, kMaximumSeries)->lines.size(), 4u);
    for (const auto& run : line.lines)
        for (const Point& p : run) {
            EXPECT_GE(p.y, chart.plot.top - 1e-9);
            EXPECT_LE(p.y, chart.plot.bottom() + 1e-9);
        }
    EXPECT_EQ(chart.valueTicks.front().label.text, "20");
    EXPECT_EQ(chart.valueTicks.back().label.text, "24");
}

TEST(TrendChart, EmptyOrStaleTrendDrawsOnlyTheTimeAxisAndSaysSo) {
    const std::vector<std::vector<TrendSample>> cases = {
        {},
        {sample(100, kNoValue), sample(50, kUnderRange)},
        {sample(kTrendSpanSeconds + 10, 215)},  // older than the hour
    };
    for (const auto& samples : cases) {
        const ChartGeometry chart = trendChart(samples, kSize, kNow, 60, "Slave 3");
        EXPECT_TRUE(chart.series.empty());
        EXPECT_TRUE(chart.legend.empty());
        EXPECT_TRUE(chart.valueTicks.empty());
        EXPECT_EQ(chart.message, "Brak pomiarów z ostatnich 60 minut.");
        EXPECT_FALSE(chart.timeTicks.empty());
        EXPECT_GT(chart.plot.width, 0);
        EXPECT_GT(chart.plot.height, 0);
    }
}

TEST(TrendChart, TrendCopiesAsTabSeparatedLinesWithEmptyCellsForCodes) {
    SeparatorGuard comma(',');
    const std::string text =
        trendText({sample(kTrendSpanSeconds + 10, 100), sample(10, 215), sample(5, kOverRange)}, kNow, 60);
    const std::string header = "Czas\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\tmaks.\r\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    const std::string rest = text.substr(header.size());
    ASSERT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2);  // the old sample left out
    EXPECT_EQ(rest.substr(19, 6), "\t21,5\t");
    EXPECT_EQ(rest.substr(rest.find("\r\n") + 2 + 19), std::string(17, '\t') + "\r\n");
}

// A shorter span spreads the same fresh samples over the whole plot and leaves older ones
// out, in the chart, its ticks, its message and the copied text alike.
TEST(TrendChart, TheSpanDecidesWhatIsShownAndHowWide) {
    struct Case {
        int minutes;
        double tickSeconds;
        size_t copiedLines;  // of the four samples, 0 to 50 minutes old
    };
    const std::vector<TrendSample> samples{sample(50 * 60, 200), sample(10 * 60, 210), sample(4 * 60, 215),
                                           sample(0, 220)};
    for (const Case c : {Case{5, 60, 2}, Case{15, 120, 3}, Case{60, 600, 4}}) {
        SCOPED_TRACE(c.minutes);
        const ChartGeometry chart = trendChart(samples, kSize, kNow, c.minutes, "Slave 3");
        const ChartSeries& line = *findSeries(chart, 0);
        std::vector<Point> points;
        for (const auto& run : line.lines) points.insert(points.end(), run.begin(), run.end());
        ASSERT_EQ(points.size(), c.copiedLines);
        // The sample 4 minutes old sits where 4 minutes fall in the span.
        const Point& fourAgo = points[points.size() - 2];
        EXPECT_NEAR(fourAgo.x, chart.plot.right() - 240.0 / (c.minutes * 60) * chart.plot.width, 1e-6);
        EXPECT_NEAR(points.back().x, chart.plot.right(), 1e-6);
        ASSERT_GE(chart.timeTicks.size(), 2u);
        EXPECT_NEAR(chart.timeTicks[1].at - chart.timeTicks[0].at,
                    c.tickSeconds / (c.minutes * 60) * chart.plot.width, 1e-6);
        EXPECT_EQ(trendTitle(3, c.minutes), "Slave 3: ostatnie " + std::to_string(c.minutes) + " minut");
        const std::string text = trendText(samples, kNow, c.minutes);
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), c.copiedLines + 1);
        EXPECT_EQ(trendChart({sample(c.minutes * 60 + 10, 215)}, kSize, kNow, c.minutes, "").message,
                  noTrendText(c.minutes));
    }
    EXPECT_EQ(noTrendText(5), "Brak pomiarów z ostatnich 5 minut.");
    EXPECT_EQ(trendSpanText(15), "15 min");
}
