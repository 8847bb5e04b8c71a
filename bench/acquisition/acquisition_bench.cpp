// One turn of the acquisition cycle against a bare exchange with the same controller.
//
// The controller simulator plays 32 controllers with 8 type 'V' slaves each. A pass of the
// cycle (logging off) polls them all; a bare pass does, for each controller, only what a turn
// must: connect, send the request, read the header and the 8 record lines, close. Passes of
// the two alternate, so both see the same machine. Prints the median time per turn of each and
// their ratio.
//
//   build/bench_acquisition [passes]
#include "base/text_file.h"
#include "gateway/gateway.h"
#include "support/quiet_cycle_ui.h"
#include "support/simulator_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace pelvan;

constexpr int kControllers = 32;
constexpr int kSlavesPerController = 8;
constexpr int kDefaultPasses = 30;
constexpr const char* kFirstAddress = "127.0.9.1";

// Connect, request, read the header and the record lines, close: plain blocking sockets.
void bareExchange(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("bare connect to " + address + " failed");
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    static const char request[] = "START\r\n\r\n";
    ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    int lines = 0;
    char buffer[16384];
    while (lines < 1 + kSlavesPerController) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        lines += static_cast<int>(std::count(buffer, buffer + n, '\n'));
    }
    ::close(fd);
    if (lines < 1 + kSlavesPerController) throw std::runtime_error("bare reply cut short");
}

// The value below which `fraction` of the values lie (nearest rank).
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPasses;
    try {
        // A directory of its own: the cycle reads no slave configuration file from elsewhere.
        const auto dir =
            std::filesystem::temp_directory_path() / ("pelvan-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);

        const std::string config = "[controller]\naddress = " + std::string(kFirstAddress) +
                                   "\nport = 0\ncount = " + std::to_string(kControllers) +
                                   "\nslaves = " + std::to_string(kSlavesPerController) +
                                   "\ntype = V\ntemperature = 21.5\n";
        test::SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(), config);
        std::vector<std::string> addresses;
        for (const std::string& endpoint : sim.endpoints()) {
            addresses.push_back(endpoint.substr(0, endpoint.rfind(':')));
        }

        // The gateway headless, with its default settings but the simulator's port.
        writeTextLines((dir / "benchIPall.txt").string(), addresses);
        // The window, logging off; notes the time before every turn and stops after one pass.
        test::QuietCycleUi ui(kControllers);
        std::vector<Clock::time_point> turnStarts;
        // A turn's time leaves out the cycle's waits for the controllers' pace and its budget.
        ui.onCheck = [&turnStarts, &ui](int) { turnStarts.push_back(Clock::now() - ui.waited); };
        Gateway gateway("bench", ui);
        if (!gateway.loadAtStart().empty()) throw std::runtime_error("the address list did not load");
        gateway.settings().controllerPort = std::to_string(sim.port());
        std::vector<double> turns;
        std::vector<double> bare;
        for (int pass = 0; pass < passes; ++pass) {
            turnStarts.clear();
            ui.startOver();
            gateway.runCycle();
            if (!ui.errors.empty()) throw std::runtime_error("the cycle ended: " + ui.errors.front());
            for (size_t i = 1; i < turnStarts.size(); ++i) {
                turns.push_back(microseconds(turnStarts[i] - turnStarts[i - 1]));
            }
            for (const std::string& address : addresses) {
                const auto start = Clock::now();
                bareExchange(address, sim.port());
                bare.push_back(microseconds(Clock::now() - start));
            }
        }
        if (gateway.store().readUnit(0).cells[0] == kNoValue)
            throw std::runtime_error("slave 0 was never published");

        const double turn = percentile(turns, 0.5);
        const double exchange = percentile(bare, 0.5);
        std::printf("controllers %d, slaves per controller %d, passes %d\n", kControllers,
                    kSlavesPerController, passes);
        std::printf("turn of the cycle:  median %8.1f us  (quartiles %.1f .. %.1f, %zu turns)\n", turn,
                    percentile(turns, 0.25), percentile(turns, 0.75), turns.size());
        std::printf("bare exchange:      median %8.1f us  (quartiles %.1f .. %.1f, %zu exchanges)\n",
                    exchange, percentile(bare, 0.25), percentile(bare, 0.75), bare.size());
        std::printf("ratio of the medians, turn / bare: %.2f\n", turn / exchange);
        std::filesystem::current_path("/");
        std::filesystem::remove_all(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_acquisition: %s\n", e.what());
        return 1;
    }
    return 0;
}
