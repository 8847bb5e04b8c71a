// The trend chart of one slave: its 16 channels and its maximum over the chosen span, as
// geometry in window coordinates that a skin only draws (lines, texts, filled swatches).
#pragma once

#include "store/trend_buffer.h"
#include "views/tone.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace pelvan {

// Samples further apart than this are not joined: polling stopped in between.
constexpr int kTrendGapSeconds = 60;
// The spans an operator chooses from, in minutes, the longest (the trend buffer's hour) last.
inline constexpr std::array<int, 3> kTrendSpanMinutes{5, 15, 60};
inline constexpr int kDefaultTrendSpanMinutes = 60;

struct Point {
    double x, y;
    bool operator==(const Point&) const = default;
};
struct ChartRect {
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

enum class Align { Left, Centre, Right };

// A text whose anchor is the middle of its height, at its left end, centre or right end.
struct ChartLabel {
    Point at;
    std::string text;
    Align align = Align::Left;
};

struct Tick {
    double at;  // y of a value tick, x of a time tick
    ChartLabel label;
};

// One channel (0..15) or the maximum (kMaximumSeries): its colour and line width, and its
// runs of joined samples; each run has at least one point.
constexpr int kMaximumSeries = kChannelCount;
struct ChartSeries {
    int series;
    Rgb colour;
    double lineWidth;
    std::vector<std::vector<Point>> lines;
    bool dashed = false;  // seriesDashed
};

// A series' swatch: filled, or for a dashed series its left and right thirds only.
struct LegendEntry {
    ChartRect swatch;
    Rgb colour;
    ChartLabel label;
    bool dashed = false;
};

struct ChartGeometry {
    ChartLabel title;
    ChartRect plot;                   // the frame of the plotting area
    std::vector<Tick> valueTicks;     // horizontal grid lines, labelled in degrees
    std::vector<Tick> timeTicks;      // vertical grid lines, labelled hh:mm in local time
    ChartLabel unit;                  // "°C" over the value labels
    std::vector<ChartSeries> series;  // only those with at least one reading in the span
    std::vector<LegendEntry> legend;  // one per series, in series order
    std::string message;              // noTrendText when nothing is drawn, "" otherwise
    Point messageAt;                  // centre of the message
};

// The size of the chart and of the skin's font, in pixels.
struct ChartSize {
    int width;
    int height;
    int charWidth;  // an average character
    int lineHeight;
};

// The colour of channel c (0..15) or of the maximum (kMaximumSeries).
Rgb seriesColour(int series);
// Channels 9..16 are drawn dashed, the others and the maximum solid: with the colours, every
// series reads apart from every other.
bool seriesDashed(int series);
// "1".."16", "maks."
std::string seriesName(int series);

// A span's name in the span control: "15 min".
std::string trendSpanText(int minutes);
// The chart's title for slave s over `minutes`: "Slave 5: ostatnie 60 minut".
std::string trendTitle(int s, int minutes);
// What a chart without a reading in `minutes` says: "Brak pomiarów z ostatnich 60 minut."
std::string noTrendText(int minutes);

// The chart of `samples` (oldest first, as TrendBuffer::samples gives them) for the `minutes`
// that end at `now`, titled `title`. A code or "no maximum" is no point: the line breaks
// there, as it does between samples more than kTrendGapSeconds apart. The value scale spans
// the readings in steps of 1, 2 or 5 times a power of ten tenths (at least one degree in all);
// the time scale the span, with a tick every 1 (5 minutes), 2 (15) or 10 (60) minutes of local time.
ChartGeometry trendChart(const std::vector<TrendSample>& samples, const ChartSize& size,
                         std::chrono::system_clock::time_point now, int minutes, const std::string& title);

// The samples of the `minutes` that end at `now` as tab-separated lines (CR LF): local time as
// "yyyy-mm-dd hh:mm:ss", the 16 channels and the maximum in degrees with the regional
// separator, an empty cell where there is no reading.
std::string trendText(const std::vector<TrendSample>& samples, std::chrono::system_clock::time_point now,
                      int minutes);

}  // namespace pelvan
