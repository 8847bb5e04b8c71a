// What one refresh of the tab "Pomiary" costs the window's thread, for a plant of 64
// controllers with 2 slaves each (128 slaves, every channel a value, a few codes):
//   tables:   the two tables' rows and cells (the views, no Qt),
//   refresh:  PlantView::refresh (the tables, the Qt models, spans, selection, trend copy),
//   paint:    a refresh, then drawing the whole tab into a pixmap (what the window's thread
//             spends per second while the tab is shown),
//   slaves, ctrls: drawing the slave table, the controller table alone,
//   chart:    the chart's geometry and its drawing for an hour of samples (720) of 17 series.
// Prints the median and quartiles of each in microseconds of the thread's CPU time (the
// machine may be shared), on Qt's offscreen platform.
//
//   build/bench_live [rounds]
#include "qt/plant_view.h"

#include <QApplication>
#include <QPixmap>
#include <QTableView>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pelvan;

constexpr int kControllers = 64;
constexpr int kSlavesPerController = 2;
constexpr int kDefaultRounds = 200;

double threadCpuMicroseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

void report(const char* name, const std::function<void()>& work, int rounds) {
    work();  // warm up
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        const double start = threadCpuMicroseconds();
        work();
        us.push_back(threadCpuMicroseconds() - start);
    }
    std::printf("%-8s median %8.1f us  (quartiles %.1f .. %.1f, %d rounds)\n", name, percentile(us, 0.5),
                percentile(us, 0.25), percentile(us, 0.75), rounds);
}

// An hour of one sample per period: every channel drifting, the maximum on top.
std::vector<TrendSample> hourOfSamples(std::chrono::system_clock::time_point now) {
    const auto end = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::vector<TrendSample> samples;
    for (int i = kTrendSamples - 1; i >= 0; --i) {
        TrendSample sample{static_cast<uint32_t>(end - i * kTrendPeriodSeconds), {}, 0};
        for (int c = 0; c < kChannelCount; ++c)
            sample.cells[static_cast<size_t>(c)] =
                static_cast<int16_t>(2000 + 30 * c + 40 * std::sin(i / 20.0 + c));
        sample.maxTenths = *std::max_element(sample.cells.begin(), sample.cells.end());
        samples.push_back(sample);
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;

    auto store = std::make_unique<MeasurementStore>();
    std::vector<std::string> addresses;
    std::map<std::string, ControllerStatus> status;
    for (int i = 0; i < kControllers; ++i) {
        const std::string address = "127.0.8." + std::to_string(i + 2);
        addresses.push_back(address);
        ControllerStatus& controller = status[address];
        controller.lastTurn = i % 16 == 5 ? TurnOutcome::Failed : TurnOutcome::Answered;
        controller.lastGoodReply = std::chrono::system_clock::now();
        controller.lastTurnMs = 12;
        if (controller.lastTurn == TurnOutcome::Failed) controller.lastFailure = "Problem z komunikacja 2";
        for (int k = 0; k < kSlavesPerController; ++k) {
            const int s = i * kSlavesPerController + k;
            controller.headerSlaves.set(static_cast<size_t>(s));
            for (int c = 0; c < kChannelCount; ++c)
                store->measurement.valueTenths[s][c] =
                    static_cast<int16_t>(c == 3 ? kUnderRange : 200 + s + c);
            store->updateRegisters(s);
        }
    }
    const PlantSources sources{addresses, status, *store};

    std::printf("controllers %d, slaves %d\n", kControllers, kControllers * kSlavesPerController);
    report(
        "tables",
        [&] {
            const auto now = std::chrono::system_clock::now();
            const LiveTable controllers = controllerTable(sources, now);
            const LiveTable slaves = slaveTable(sources);
            if (slaves.rows.size() != static_cast<size_t>(kControllers * kSlavesPerController)) std::abort();
        },
        rounds);

    PlantView view([&] { return sources; });
    view.resize(852, 520);
    view.show();
    QApplication::processEvents();
    report(
        "refresh", [&] { view.refresh(); }, rounds);
    report(
        "paint",
        [&] {
            view.refresh();
            const QPixmap picture = view.grab();
        },
        rounds / 4 + 1);

    report(
        "slaves", [&] { const QPixmap picture = view.slaveView()->grab(); }, rounds / 4 + 1);
    report(
        "ctrls", [&] { const QPixmap picture = view.controllerView()->grab(); }, rounds / 4 + 1);
    const auto now = std::chrono::system_clock::now();
    const std::vector<TrendSample> hour = hourOfSamples(now);
    report(
        "geometry",
        [&] {
            const ChartGeometry chart = trendChart(hour, {840, 200, 6, 14}, now, 60, trendTitle(0, 60));
            if (chart.series.size() != kChannelCount + 1) std::abort();
        },
        rounds);
    TrendChartView chart;
    chart.resize(840, 200);
    chart.setTrend(hour, now, 60, trendTitle(0, 60));
    report(
        "chart", [&] { const QPixmap picture = chart.grab(); }, rounds / 4 + 1);
    return 0;
}
