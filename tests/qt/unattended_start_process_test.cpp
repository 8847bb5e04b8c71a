// The gateway as a plant PC starts it after a power cut: headless, its SCADA client booting
// later than it, or its Modbus port still held by another program for a while.
#include "support/gateway_process.h"
#include "support/loopback_peer.h"
#include "support/modbus_client.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/simulator_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <thread>

using namespace pelvan::test;
using Clock = std::chrono::steady_clock;

namespace {

// How often `text` occurs in `haystack`.
int occurrences(const std::string& haystack, const std::string& text) {
    int count = 0;
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++count;
    return count;
}

// A working directory with one simulated controller at `address` (two slaves at 49.4 degrees)
// and the Modbus server on `modbusPort`.
class Plant {
public:
    Plant(const std::string& address, uint16_t modbusPort)
        : dir_("unattended-" + address),
          sim_(CONTROLLER_SIM_PATH, (dir_ / "plant.ini").string(),
               controllerSection(address, 0, 2, "temperature = 49.4\n")) {
        std::ofstream(dir_ / "adresListIPall.txt") << address << "\r\n";
        std::ofstream(dir_ / "Pelvan.txt", std::ios::binary)
            << parametersText({.controllerPort = std::to_string(sim_.port()),
                               .modbusPort = std::to_string(modbusPort),
                               .address = address});
    }
    const ScratchDirectory& dir() const { return dir_; }

private:
    ScratchDirectory dir_;
    SimulatorProcess sim_;
};

}  // namespace

// The SCADA PC boots slower: its first connection comes after the sixth check, when the gateway
// has entered the service mode; it still gets live values.
TEST(UnattendedStart, AClientThatFirstConnectsAfterTheSixthCheckGetsLiveValues) {
    const uint16_t modbusPort = freeLoopbackPort();
    Plant plant("127.0.0.74", modbusPort);
    const auto started = Clock::now();
    GatewayProcess gateway(PELVAN_PATH, plant.dir().path());
    // The sixth check falls 16.5 s after the start, the service mode opens at 18.5 s.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(20000));
    ModbusClient scada(modbusPort);
    ASSERT_TRUE(scada.connect());
    EXPECT_TRUE(waitFor([&] { return scada.readOne(0) == 494; })) << gateway.stderrText();
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0);
}

// Another program holds the Modbus port for the first 8 s: the gateway says so once, binds it
// once it is free, and serves live values.
TEST(UnattendedStart, APortHeldAtTheStartIsServedOnceItFrees) {
    auto holder = std::make_unique<SilentAddress>("127.0.0.1");
    const uint16_t modbusPort = holder->port();
    Plant plant("127.0.0.75", modbusPort);
    const auto started = Clock::now();
    GatewayProcess gateway(PELVAN_PATH, plant.dir().path());
    const std::string said = "Nie można uruchomić serwera Modbus na porcie " + std::to_string(modbusPort);
    ASSERT_TRUE(waitFor([&] { return gateway.stderrText().find(said) != std::string::npos; }));
    std::this_thread::sleep_until(started + std::chrono::milliseconds(8000));
    holder.reset();

    ModbusClient scada(modbusPort);
    ASSERT_TRUE(waitFor([&] { return scada.connect(); }));
    EXPECT_TRUE(waitFor([&] { return scada.readOne(0) == 494; })) << gateway.stderrText();
    const std::string errors = gateway.stderrText();
    EXPECT_EQ(occurrences(errors, said), 1) << errors;
    EXPECT_EQ(occurrences(errors, "Serwer Modbus słucha już na porcie " + std::to_string(modbusPort) + "."),
              1)
        << errors;
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0);
}
