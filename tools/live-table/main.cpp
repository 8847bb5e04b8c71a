// pelvan-live: reads the gateway's registers over Modbus TCP every second and prints a table of
// the temperatures and each slave's maximum. It keeps its connection open, so the gateway's
// auto-start sees a client and starts polling by itself.
#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Row numbers 0 to 15 double as register numbers for the channels, and the table adds two more
// rows for the maximum and its channel.
constexpr int kChannels = 16;
// The registers of one unit are read in a single request: 0-15 hold the channels, 16 the hottest
// channel, 17 the maximum and 18 the mask, which is read but not printed.
constexpr int kRegistersPerUnit = 19;  // 16 channels, hottest channel, maximum, mask
// These are compared with raw register values before scaling, so they must stay in tenths: -999 is
// a status here, not -99.9 degrees.
constexpr int16_t kNoValue = -1000, kUnderRange = -999, kOverRange = -995, kNoMaximum = -1010;

// The handler only sets this flag, which is a type that may be written from a signal handler; the
// loops in main poll it and leave in order.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// Status codes become words first; other values are divided by ten, so 253 gives "25.3". The
// longest result, "under range", has 11 characters and still fits the 12-character columns.
std::string temperature(int16_t tenths) {
    switch (tenths) {
        case kNoValue: return "no value";
        case kUnderRange: return "under range";
        case kOverRange: return "over range";
        case kNoMaximum: return "none yet";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
    return text;
}

void usage() {
    std::puts(
        "usage: pelvan-live [--host ADDRESS] [--port PORT] [--units FIRST-LAST]\n"
        "Reads units FIRST..LAST (default 0-7) of the gateway at ADDRESS:PORT (default\n"
        "127.0.0.1:3000) every second and prints their temperatures in degrees C.");
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 3000, firstUnit = 0, lastUnit = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails its test and ends in the usage text, as
        // does a --units value that doesn't yield two numbers, such as "3".
        const bool hasValue = i + 1 < argc;
        if (arg == "--host" && hasValue)
            host = argv[++i];
        else if (arg == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (arg == "--units" && hasValue &&
                 std::sscanf(argv[++i], "%d-%d", &firstUnit, &lastUnit) == 2) {
        } else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const bool terminal = ::isatty(STDOUT_FILENO);

    // This only prepares the context; the connection is made in the loop, so the tool can start
    // before the gateway does.
    modbus_t* ctx = modbus_new_tcp(host.c_str(), port);
    if (!ctx) {
        std::fprintf(stderr, "pelvan-live: %s\n", modbus_strerror(errno));
        return 1;
    }
    bool connected = false;
    while (!stopRequested) {
        const auto started = std::chrono::steady_clock::now();
        // The connection is kept from one pass to the next and opened again only after a failed
        // connect or read.
        if (!connected) connected = modbus_connect(ctx) == 0;
        std::string screen;
        if (!connected) {
            screen =
                "waiting for the gateway's Modbus server at " + host + ":" + std::to_string(port) + " ...\n";
        } else {
            std::vector<std::vector<uint16_t>> units;
            for (int unit = firstUnit; unit <= lastUnit && connected; ++unit) {
                std::vector<uint16_t> regs(kRegistersPerUnit);
                modbus_set_slave(ctx, unit);
                // A short or failed read drops the connection, which also ends the unit loop
                // through its condition.
                if (modbus_read_registers(ctx, 0, kRegistersPerUnit, regs.data()) != kRegistersPerUnit) {
                    modbus_close(ctx);
                    connected = false;
                }
                units.push_back(regs);
            }
            // An incomplete set of units is never drawn; control goes straight back to connecting,
            // without the wait below.
            if (!connected) continue;
            char cell[32];
            screen = "Pelvan live values over Modbus TCP " + host + ":" + std::to_string(port) +
                     " (degrees C; Ctrl-C ends)\n\n         ";
            for (int unit = firstUnit; unit <= lastUnit; ++unit) {
                std::snprintf(cell, sizeof cell, "%12s", ("slave " + std::to_string(unit)).c_str());
                screen += cell;
            }
            screen += '\n';
            for (int row = 0; row < kChannels + 2; ++row) {
                if (row < kChannels)
                    std::snprintf(cell, sizeof cell, "ch %-6d", row + 1);
                else
                    std::snprintf(cell, sizeof cell, "%-9s", row == kChannels ? "max" : "max ch");
                screen += cell;
                for (const auto& regs : units) {
                    // The last two rows swap the register order: row 16 shows the maximum from
                    // register 17, row 17 the channel from register 16. The cast restores the
                    // sign, so 64536 becomes -1000.
                    const auto value = static_cast<int16_t>(regs[row < kChannels    ? row
                                                                 : row == kChannels ? 17
                                                                                    : 16]);
                    // The hottest channel is a plain number, so it bypasses the scaling to tenths.
                    const std::string text =
                        row == kChannels + 1 ? std::to_string(value) : temperature(value);
                    std::snprintf(cell, sizeof cell, "%12s", text.c_str());
                    screen += cell;
                }
                screen += '\n';
            }
        }
        // A terminal is cleared and redrawn in place, while redirected output gets successive
        // tables separated by a blank line.
        std::fputs(terminal ? ("\033[H\033[2J" + screen).c_str() : (screen + "\n").c_str(), stdout);
        std::fflush(stdout);
        // The second counts from the start of the pass, so reading time is included. Short sleeps
        // let a stop request take effect within about 50 ms.
        while (!stopRequested && std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
