/*
 * Computes the trend chart of one slave as plain coordinates, and the same samples as
 * tab-separated text. trendChart keeps the samples inside the span, derives the value scale, picks
 * the series that have readings, lays out the legend, and only then places the plot, because the
 * legend's height sets its top. Ticks and lines are then mapped through that plot rectangle. Codes
 * that stand for no reading are filtered by isReading in the scale, the lines and the text alike.
 */
#include "views/trend_chart.h"

#include "base/local_time.h"
#include "views/live_tables.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace pelvan {

namespace {

// One more than the channels: the maximum has index kMaximumSeries, the last valid one in
// kSeriesColours.
constexpr int kSeriesCount = kChannelCount + 1;
constexpr int kTenthsPerDegree = 10;
constexpr int kMinSpanTenths = 10;  // a flat series still gets a degree of scale
constexpr int kValueTickTarget = 5;
constexpr double kChannelLineWidth = 1.0;
constexpr double kMaximumLineWidth = 2.0;

// Channels 1..8 solid, 9..16 dashed (seriesDashed): within each group the colours differ
// clearly; the maximum is black.
constexpr std::array<Rgb, kSeriesCount> kSeriesColours{{
    {0x1F, 0x77, 0xB4},
    {0xFF, 0x7F, 0x0E},
    {0x2C, 0xA0, 0x2C},
    {0xD6, 0x27, 0x28},
    {0x94, 0x67, 0xBD},
    {0x8C, 0x56, 0x4B},
    {0xE3, 0x77, 0xC2},
    {0x7F, 0x7F, 0x7F},
    {0xBC, 0xBD, 0x22},
    {0x17, 0xBE, 0xCF},
    {0x39, 0x3B, 0x79},
    {0x00, 0xA0, 0x87},
    {0xE6, 0x55, 0x0D},
    {0x84, 0x3C, 0x39},
    {0xF0, 0xA0, 0xFF},
    {0xC0, 0x00, 0x60},
    {0x00, 0x00, 0x00},
}};

// Cells and the maximum carry these codes in the same type as temperatures, so test a value here
// before calculating with it. A code let through would stretch the scale and draw a false spike.
bool isReading(int16_t tenths) {
    return tenths != kNoValue && tenths != kUnderRange && tenths != kOverRange && tenths != kInitialMaxTenths;
}

int16_t seriesValue(const TrendSample& sample, int series) {
    return series == kMaximumSeries ? sample.maxTenths : sample.cells[static_cast<size_t>(series)];
}

// Plain division cuts towards zero, which is wrong for a lower bound below zero: -7 / 5 is -1, but
// floorDiv gives -2. ceilDiv(-7, 5) gives -1.
long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
long long ceilDiv(long long a, long long b) { return -floorDiv(-a, b); }

// The smallest of 1, 2, 5 times a power of ten that is at least `raw` (tenths, raw >= 1).
int niceStep(int raw) {
    // For raw 13 the candidates run 1, 2, 5, 10, 20 and the last is returned.
    for (int power = 1;; power *= 10)
        for (int factor : {1, 2, 5})
            if (factor * power >= raw) return factor * power;
}

// Whole degrees are exact only because the labelled values are multiples of step; steps of 1, 2 or
// 5 tenths need the decimal.
std::string valueLabel(long long tenths, int step) {
    if (step % kTenthsPerDegree == 0) return std::to_string(tenths / kTenthsPerDegree);
    return tenthsText(static_cast<int16_t>(tenths));
}

std::string localText(std::time_t second, const char* format) {
    const std::tm local = localTime(second);
    // The longest format used here fills 19 characters and the terminator. A longer one must still
    // fit, since the result of strftime is not checked.
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// valueScale returns low and high as multiples of step with high above low, which the tick loop
// and the division in yOf rely on.
struct Scale {
    long long low = 0;   // tenths at the plot's bottom
    long long high = 0;  // tenths at its top
    int step = 1;
};

// The value scale over the readings of every series, or none when there is no reading.
std::optional<Scale> valueScale(const std::vector<const TrendSample*>& samples) {
    // The bounds start crossed, so if they are still crossed after the loop, no reading was found.
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    for (const TrendSample* sample : samples)
        for (int series = 0; series < kSeriesCount; ++series) {
            const int16_t v = seriesValue(*sample, series);
            if (!isReading(v)) continue;
            lowest = std::min<int>(lowest, v);
            highest = std::max<int>(highest, v);
        }
    if (lowest > highest) return std::nullopt;
    // A flat series at 203 becomes 198 to 208, which keeps the scale's height above zero.
    if (highest - lowest < kMinSpanTenths) {
        lowest = (lowest + highest) / 2 - kMinSpanTenths / 2;
        highest = lowest + kMinSpanTenths;
    }
    Scale scale;
    scale.step = niceStep(std::max(1, (highest - lowest) / kValueTickTarget));
    // Rounding outwards keeps the readings inside the plot and puts a tick on both edges. Readings
    // from 200 to 265 give 65 / 5 = 13, so step 20 and a scale from 200 to 280.
    scale.low = floorDiv(lowest, scale.step) * scale.step;
    scale.high = ceilDiv(highest, scale.step) * scale.step;
    return scale;
}

// Legend entries in rows from (left, top), wrapped before `right`; returns the bottom of the last row.
double layOutLegend(ChartGeometry& chart, const ChartSize& size, double left, double top, double right) {
    const double cw = size.charWidth;
    const double lh = size.lineHeight;
    double x = left;
    double y = top;
    for (const ChartSeries& series : chart.series) {
        const std::string name = seriesName(series.series);
        // Swatch, half a character of gap, name and one character of space: 4.5 widths for "1",
        // 8.5 for "maks.".
        const double width = 2 * cw + cw / 2 + static_cast<double>(name.size()) * cw + cw;
        // The second condition leaves an entry wider than the row at its start; without it, an
        // empty row would be added first.
        if (x + width > right && x > left) {
            x = left;
            y += lh;
        }
        const double middle = y + lh / 2;
        chart.legend.push_back({{x, middle - lh / 6, 2 * cw, lh / 3},
                                series.colour,
                                {{x + 2.5 * cw, middle}, name},
                                series.dashed});
        x += width;
    }
    return chart.series.empty() ? top : y + lh;
}

// Minutes between time ticks: five to eight ticks in a span.
int timeTickMinutes(int minutes) { return minutes <= 5 ? 1 : minutes <= 15 ? 2 : 10; }

long long epochSeconds(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

}  // namespace

Rgb seriesColour(int series) { return kSeriesColours[static_cast<size_t>(series)]; }

// Indices 8 to 15, which are the channels named "9" to "16".
bool seriesDashed(int series) { return series >= kChannelCount / 2 && series < kMaximumSeries; }

std::string seriesName(int series) { return series == kMaximumSeries ? "maks." : std::to_string(series + 1); }

std::string trendSpanText(int minutes) { return std::to_string(minutes) + " min"; }

std::string trendTitle(int s, int minutes) {
    return "Slave " + std::to_string(s) + ": ostatnie " + std::to_string(minutes) + " minut";
}

std::string noTrendText(int minutes) {
    return "Brak pomiarów z ostatnich " + std::to_string(minutes) + " minut.";
}

ChartGeometry trendChart(const std::vector<TrendSample>& samples, const ChartSize& size,
                         std::chrono::system_clock::time_point now, int minutes, const std::string& title) {
    const double cw = size.charWidth;
    const double lh = size.lineHeight;
    const long long span = minutes * 60LL;
    const long long end = epochSeconds(now);
    const long long start = end - span;
    // These point into the caller's vector, and their order, oldest first, is what the line
    // building below needs.
    std::vector<const TrendSample*> inSpan;
    for (const TrendSample& sample : samples)
        if (sample.second >= start && sample.second <= end) inSpan.push_back(&sample);
    const std::optional<Scale> scale = valueScale(inSpan);

    ChartGeometry chart;
    chart.title = {{cw, lh / 2}, title};
    // The series first: the legend's rows decide where the plot begins.
    for (int series = 0; scale && series < kSeriesCount; ++series) {
        ChartSeries drawn{series,
                          seriesColour(series),
                          series == kMaximumSeries ? kMaximumLineWidth : kChannelLineWidth,
                          {},
                          seriesDashed(series)};
        // A series without a reading is dropped here, so it gets neither a line nor a legend
        // entry.
        if (std::any_of(inSpan.begin(), inSpan.end(),
                        [series](const TrendSample* s) { return isReading(seriesValue(*s, series)); }))
            chart.series.push_back(std::move(drawn));
    }
    const double left = 7 * cw;
    // In a window too narrow for the margins the plot still keeps a width of one pixel; bottom
    // does the same for its height.
    const double right = std::max(left + 1, size.width - 3 * cw);
    const double legendBottom = layOutLegend(chart, size, left, lh, right);
    // "°C" a whole line above the top value's label, which is centred on the plot's top.
    const double top = legendBottom + 2 * lh;
    const double bottom = std::max(top + 1, size.height - 1.5 * lh);
    chart.plot = {left, top, right - left, bottom - top};
    chart.unit = {{left - cw / 2, top - 1.1 * lh}, "°C", Align::Right};

    // Divides by the span, so minutes must be above zero.
    const auto xOf = [&](long long second) {
        return left + static_cast<double>(second - start) / static_cast<double>(span) * chart.plot.width;
    };
    const int tick = timeTickMinutes(minutes);
    const long long tickSeconds = tick * 60LL;
    const std::tm first = localTime(static_cast<std::time_t>(start));
    // Seconds since the last tick in local time. With 10-minute ticks and a start at 14:07:20,
    // into is 440 and the first tick comes 160 s later, at 14:10. The outer remainder lets a start
    // exactly on a tick keep that tick.
    const long long into = (first.tm_min % tick) * 60 + first.tm_sec;
    for (long long t = start + (tickSeconds - into) % tickSeconds; t <= end; t += tickSeconds)
        chart.timeTicks.push_back(
            {xOf(t),
             {{xOf(t), bottom + 0.75 * lh}, localText(static_cast<std::time_t>(t), "%H:%M"), Align::Centre}});

    // Returns with the frame and time axis already filled in. The code below dereferences scale
    // and must stay after this.
    if (!scale) {
        chart.message = noTrendText(minutes);
        chart.messageAt = {left + chart.plot.width / 2, top + chart.plot.height / 2};
        return chart;
    }
    // Window y grows downwards, so the lowest value lies at bottom and higher ones are subtracted
    // from it.
    const auto yOf = [&](long long tenths) {
        return bottom - static_cast<double>(tenths - scale->low) /
                            static_cast<double>(scale->high - scale->low) * chart.plot.height;
    };
    for (long long v = scale->low; v <= scale->high; v += scale->step)
        chart.valueTicks.push_back(
            {yOf(v), {{left - cw / 2, yOf(v)}, valueLabel(v, scale->step), Align::Right}});

    for (ChartSeries& drawn : chart.series) {
        std::vector<Point> run;
        long long previous = 0;
        const auto closeRun = [&] {
            if (!run.empty()) drawn.lines.push_back(std::move(run));
            // Clearing after the move puts the vector into a known empty state for the next run.
            run.clear();
        };
        for (const TrendSample* sample : inSpan) {
            const int16_t v = seriesValue(*sample, drawn.series);
            if (!isReading(v)) {
                closeRun();
                continue;
            }
            // Samples 60 s apart are still joined, 61 s apart are not. previous has a meaning only
            // while the run has a point, hence the first test.
            if (!run.empty() && sample->second - previous > kTrendGapSeconds) closeRun();
            run.push_back({xOf(sample->second), yOf(v)});
            previous = sample->second;
        }
        // Without this the last run, ended by no code or gap, would be lost.
        closeRun();
    }
    return chart;
}

std::string trendText(const std::vector<TrendSample>& samples, std::chrono::system_clock::time_point now,
                      int minutes) {
    const long long end = epochSeconds(now);
    std::string text = "Czas";
    for (int series = 0; series < kSeriesCount; ++series) text += "\t" + seriesName(series);
    text += "\r\n";
    for (const TrendSample& sample : samples) {
        // Both ends of the span are included, as in trendChart, so the text covers the samples
        // that the chart considers.
        if (sample.second < end - minutes * 60LL || sample.second > end) continue;
        text += localText(static_cast<std::time_t>(sample.second), "%Y-%m-%d %H:%M:%S");
        for (int series = 0; series < kSeriesCount; ++series) {
            const int16_t v = seriesValue(sample, series);
            // The tab is written even without a reading, so later values stay in their columns.
            text += '\t';
            if (isReading(v)) text += tenthsText(v);
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace pelvan
