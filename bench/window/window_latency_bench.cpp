// How long a click waits while the acquisition cycle runs: zero-length timers posted to the
// window from another thread, as input events arrive, while the cycle polls
//   fast:     four controllers that answer at once,
//   silent:   the same with one that accepts the connection and never answers,
//   refusing: four addresses that refuse the connection,
// side by side in one run, in rounds. Reports the latency's p50/p99/max per scenario (over all
// rounds) and the CPU time of the window's thread as a share of one core.
//
//   build/bench_window [seconds per round] [rounds]
#include "qt/qt_window.h"

#include "support/loopback_peer.h"
#include "support/parameters_text.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace pelvan;

constexpr int kControllers = 4;
// Must stay a single digit: reply() puts it into the header as text, and a parsed header takes its
// record count from one character.
constexpr int kRecords = 8;
constexpr int kPostIntervalMs = 20;
constexpr const char* kReadDelayMs = "1000";

// The clock counts the calling thread alone, so a reading describes the window's thread only when
// taken inside a callback that runs there.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// With 8 records the header is "R 81'C;0;", where 8 is the record count and 1 the line count
// digit. A record is 5 characters plus 16 groups of 4, so 69 before its line end, and the whole
// reply is 11 + 8 * 71 = 579 bytes.
std::string reply() {
    std::string bytes = "R " + std::to_string(kRecords) + "1'C;0;\r\n";
    std::string record = "V1900";
    for (int c = 0; c < 16; ++c) record += "0080";
    for (int i = 0; i < kRecords; ++i) bytes += record + "\r\n";
    return bytes;
}

// The reply is built once and kept in the closure, and one connection may ask many times. The
// script ends when readUntil returns nothing or a send fails.
test::LoopbackPeer::Script answering() {
    return [bytes = reply()](int fd) {
        while (!test::readUntil(fd, "START\r\n\r\n").empty())
            if (!test::sendAll(fd, bytes)) return;
    };
}

// The controllers of one scenario, alive while it runs.
struct Plant {
    std::vector<std::unique_ptr<test::LoopbackPeer>> peers;
    std::vector<std::unique_ptr<test::RefusingAddress>> refusers;
    std::vector<std::string> addresses;
    // Zero until the first peer or refuser is made. The port that one reports is passed to the
    // later ones, because the settings hold a single controller port for all addresses.
    uint16_t port = 0;

    void answeringAt(const std::string& address, test::LoopbackPeer::Script script) {
        peers.push_back(std::make_unique<test::LoopbackPeer>(address, std::move(script), port));
        port = peers.back()->port();
        addresses.push_back(address);
    }
    void refusingAt(const std::string& address) {
        refusers.push_back(std::make_unique<test::RefusingAddress>(address, port));
        port = refusers.back()->port();
        addresses.push_back(address);
    }
};

struct Scenario {
    Scenario(const char* n, std::function<void(Plant&)> b) : name(n), build(std::move(b)) {}
    const char* name;
    std::function<void(Plant&)> build;
    std::vector<double> latenciesMs;  // over all rounds
    double cpuSeconds = 0;            // of the window's thread
    double wallSeconds = 0;
};

// The condition is checked between passes; the 20 ms limit gives it a turn even while events keep
// arriving.
void runEventsUntil(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One round of a scenario: the window in the service mode, START, clicks for `seconds`, STOP.
void runRound(Scenario& scenario, int seconds) {
    const fs::path dir = fs::temp_directory_path() / ("pelvan-bench-window-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    // Declared outside the window's block, so the controllers outlive the window.
    Plant plant;
    scenario.build(plant);
    {
        // This block ends before the window is made, so the list is flushed and closed by then.
        std::ofstream list("adresListIPall.txt", std::ios::binary);
        for (const auto& address : plant.addresses) list << address << "\r\n";
        const Parameters settings{.controllerPort = std::to_string(plant.port),
                                  .readDelay = kReadDelayMs,
                                  .modbusPort = "0",
                                  .address = "127.0.0.1"};
        std::ofstream("Pelvan.txt", std::ios::binary) << test::parametersText(settings);
    }
    {
        QtWindow window("Pelvan");
        TForm4& form = window.form();
        form.Button4Click();
        // Filled only by callbacks on the window's thread and read there after the event loop
        // below, so it needs no lock.
        std::vector<double> latencies;
        std::atomic<bool> clicking{true};
        double cpuStart = 0;
        double cpuEnd = 0;
        Clock::time_point wallStart;
        Clock::time_point wallEnd;
        std::thread clicks([&] {
            while (!form.gateway().cycle().running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // With the window as context the callback runs on the window's thread, which is where
            // its CPU time can be read. It is posted once the cycle runs, leaving the start-up
            // out.
            QTimer::singleShot(0, &window, [&] {
                cpuStart = threadCpuSeconds();
                wallStart = Clock::now();
            });
            const auto end = Clock::now() + std::chrono::seconds(seconds);
            while (Clock::now() < end) {
                const auto sent = Clock::now();
                // The send time is captured by value because it is gone after this pass. In 5 s,
                // with a post every 20 ms, a round gives about 250 samples at most.
                QTimer::singleShot(0, &window, [&latencies, sent] {
                    latencies.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(kPostIntervalMs));
            }
            // Both clocks are read before STOP, so winding down is not counted. The flag is
            // cleared last, when the values the round needs are in place.
            QTimer::singleShot(0, &window, [&] {
                cpuEnd = threadCpuSeconds();
                wallEnd = Clock::now();
                window.setChecked(Control::CheckBox1, true);  // STOP
                clicking = false;
            });
        });
        QTimer::singleShot(0, &window, [&form] { form.Button5Click(); });
        // Waits for the last callback and for the cycle to end, so the window is not destroyed
        // under a running cycle.
        runEventsUntil([&] { return !clicking && !form.gateway().cycle().running(); });
        clicks.join();
        scenario.latenciesMs.insert(scenario.latenciesMs.end(), latencies.begin(), latencies.end());
        scenario.cpuSeconds += cpuEnd - cpuStart;
        scenario.wallSeconds += std::chrono::duration<double>(wallEnd - wallStart).count();
    }
    // Leaves the directory before it is removed.
    fs::current_path("/");
    fs::remove_all(dir);
}

// Nearest rank, on a sorted copy. For 250 values and 0.99 the index is 0.99 * 249 + 0.5 = 247.01,
// cut to 247; a fraction of 1 gives the largest value. The fraction must lie in 0 to 1.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so the wall time divided by below
    // is not zero.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<Scenario> scenarios = {
        {"fast",
         [](Plant& p) {
             for (int i = 1; i <= kControllers; ++i)
                 p.answeringAt("127.0.11." + std::to_string(i), answering());
         }},
        {"silent",
         [](Plant& p) {
             // Three that answer, plus the silent one, keep the total at four.
             for (int i = 1; i < kControllers; ++i)
                 p.answeringAt("127.0.11." + std::to_string(i), answering());
             p.answeringAt("127.0.11.9", [](int fd) { test::waitForClose(fd); });
         }},
        {"refusing",
         [](Plant& p) {
             for (int i = 1; i <= kControllers; ++i) p.refusingAt("127.0.12." + std::to_string(i));
         }},
    };
    // Scenarios alternate within each round, so a slow spell of the machine does not fall on one
    // scenario alone.
    for (int round = 0; round < rounds; ++round)
        for (auto& scenario : scenarios) runRound(scenario, seconds);

    std::printf(
        "window event latency while the cycle runs (%d rounds of %d s, a post every %d ms, read delay %s "
        "ms)\n",
        rounds, seconds, kPostIntervalMs, kReadDelayMs);
    std::printf("%-10s %8s %8s %8s %8s %12s\n", "scenario", "posts", "p50 ms", "p99 ms", "max ms",
                "CPU % core");
    for (const auto& s : scenarios) {
        std::printf("%-10s %8zu %8.1f %8.1f %8.1f %12.1f\n", s.name, s.latenciesMs.size(),
                    percentile(s.latenciesMs, 0.5), percentile(s.latenciesMs, 0.99),
                    percentile(s.latenciesMs, 1.0), 100.0 * s.cpuSeconds / s.wallSeconds);
    }
    return 0;
}
