// soak-client: Modbus TCP clients (libmodbus) that connect to the gateway, read, sometimes
// write a channel mask, and leave, again and again, for a given time. One more client stays
// connected and watches the values of the polled slaves change. Every request must be
// answered; the exit status says whether all were.
//
//   soak-client --port PORT --seconds S [--clients N] [--units FIRST-LAST] [--report SECONDS]
//               [--stall REPORTS] [--visitors-after SECONDS]
//
// The visitors may start later than the watcher: the gateway's auto-start takes the last
// connect or disconnect event for whether a client is there, and a storm of visits leaves
// that event a disconnect most of the time.
//
// Prints a line per report interval ("requests", "failed", "changes" of the watched values)
// and a summary; exits 1 when a request went unanswered on an open connection, or the watched
// values, once changing, did not change for REPORTS intervals in a row (default 6: a pass
// over controllers that time out can take several seconds).
#include "support/modbus_client.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRegistersPerUnit = 19;  // 16 channels, hottest channel, maximum, mask
constexpr int kChannels = 16;
constexpr uint16_t kAllChannels = 0xFFFF;
constexpr int kMaxReadsPerVisit = 40;
constexpr int kMaxPauseMs = 50;
constexpr int kResponseTimeoutS = 5;  // the gateway answers at once; this only bounds a fault
constexpr int kMaskWriteOneIn = 20;

struct Settings {
    int port = 3000;
    int seconds = 600;
    int clients = 4;
    int firstUnit = 0;
    int lastUnit = 7;
    int reportSeconds = 10;
    int stallReports = 6;
    int visitorsAfter = 0;  // seconds
};

struct Counts {
    std::atomic<long> visits{0};
    std::atomic<long> requests{0};
    std::atomic<long> failed{0};
    std::atomic<long> refused{0};  // connections not made (gateway not listening yet)
    std::atomic<long> changes{0};  // reads of the watcher that differed from the one before
};

// Connects, reads a few times, sometimes writes a slave's mask back to all channels, leaves.
void visitor(const Settings& s, Counts& counts, Clock::time_point end, unsigned seed) {
    std::this_thread::sleep_for(std::chrono::seconds(s.visitorsAfter));
    std::mt19937 rng(seed);
    while (Clock::now() < end) {
        pelvan::test::ModbusClient client(static_cast<uint16_t>(s.port), 0, kResponseTimeoutS);
        if (!client.connect()) {
            ++counts.refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        ++counts.visits;
        const int reads = 1 + static_cast<int>(rng() % kMaxReadsPerVisit);
        for (int i = 0; i < reads; ++i) {
            const int unit = s.firstUnit + static_cast<int>(rng() % (s.lastUnit - s.firstUnit + 1));
            client.setUnit(unit);
            bool ok;
            if (rng() % kMaskWriteOneIn == 0) {
                ok = modbus_write_register(client.get(), 0, kAllChannels) == 1;
            } else {
                const int first = static_cast<int>(rng() % kChannels);
                const int count = 1 + static_cast<int>(rng() % (kRegistersPerUnit - first));
                ok = !client.read(first, count).empty();
            }
            ++counts.requests;
            if (!ok) {
                ++counts.failed;
                std::fprintf(stderr, "soak-client: unit %d: %s\n", unit, modbus_strerror(errno));
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % kMaxPauseMs));
    }
}

// Stays connected (as a SCADA would) and counts how often the watched slaves' values change.
void watcher(const Settings& s, Counts& counts, Clock::time_point end) {
    std::vector<int16_t> last;
    while (Clock::now() < end) {
        pelvan::test::ModbusClient client(static_cast<uint16_t>(s.port), 0, kResponseTimeoutS);
        if (!client.connect()) {
            ++counts.refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        while (Clock::now() < end) {
            std::vector<int16_t> now;
            bool ok = true;
            for (int unit = s.firstUnit; ok && unit <= s.lastUnit; ++unit) {
                client.setUnit(unit);
                ++counts.requests;
                const std::vector<int16_t> words = client.read(0, kChannels);
                ok = !words.empty();
                now.insert(now.end(), words.begin(), words.end());
            }
            if (!ok) {
                ++counts.failed;
                std::fprintf(stderr, "soak-client: watcher: %s\n", modbus_strerror(errno));
                break;
            }
            if (!last.empty() && now != last) ++counts.changes;
            last = std::move(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
}

bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--port")
            s.port = std::atoi(value);
        else if (key == "--seconds")
            s.seconds = std::atoi(value);
        else if (key == "--clients")
            s.clients = std::atoi(value);
        else if (key == "--report")
            s.reportSeconds = std::atoi(value);
        else if (key == "--stall")
            s.stallReports = std::atoi(value);
        else if (key == "--visitors-after")
            s.visitorsAfter = std::atoi(value);
        else if (key == "--units") {
            if (std::sscanf(value, "%d-%d", &s.firstUnit, &s.lastUnit) != 2) return false;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && s.port > 0 && s.seconds > 0 && s.clients > 0 && s.reportSeconds > 0 &&
           s.stallReports > 0 && s.visitorsAfter >= 0 && s.firstUnit >= 0 && s.firstUnit <= s.lastUnit &&
           s.lastUnit <= 255;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse(argc, argv, s)) {
        std::fputs(
            "usage: soak-client --port PORT --seconds S [--clients N] [--units FIRST-LAST] "
            "[--report SECONDS] [--stall REPORTS] [--visitors-after SECONDS]\n",
            stderr);
        return 2;
    }
    Counts counts;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(s.seconds);
    std::vector<std::thread> threads;
    threads.emplace_back(watcher, std::cref(s), std::ref(counts), end);
    for (int i = 0; i < s.clients; ++i)
        threads.emplace_back(visitor, std::cref(s), std::ref(counts), end, 1000u + i);

    bool stalled = false;
    long changesBefore = 0;
    int quietReports = 0;
    for (auto next = start + std::chrono::seconds(s.reportSeconds); next < end;
         next += std::chrono::seconds(s.reportSeconds)) {
        std::this_thread::sleep_until(next);
        const long changes = counts.changes;
        // Values once changing must go on changing: the cycle is alive.
        quietReports = changesBefore > 0 && changes == changesBefore ? quietReports + 1 : 0;
        if (quietReports >= s.stallReports) stalled = true;
        std::printf("%lds requests %ld failed %ld visits %ld refused %ld changes %ld%s\n",
                    static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(next - start).count()),
                    counts.requests.load(), counts.failed.load(), counts.visits.load(), counts.refused.load(),
                    changes, quietReports >= s.stallReports ? " STALLED" : "");
        std::fflush(stdout);
        changesBefore = changes;
    }
    for (auto& t : threads) t.join();
    std::printf("summary: requests %ld failed %ld visits %ld changes %ld%s\n", counts.requests.load(),
                counts.failed.load(), counts.visits.load(), counts.changes.load(),
                stalled ? " (values stalled)" : "");
    return counts.failed == 0 && counts.changes > 0 && !stalled ? 0 : 1;
}
