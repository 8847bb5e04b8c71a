// The gateway as a process under a low descriptor limit, with more Modbus clients than it
// may hold: the clients beyond its bound are closed at once, and the acquisition cycle still
// finds the descriptors it needs, so the client that stayed reads live values.
#include "net/descriptor_limit.h"
#include "support/gateway_process.h"
#include "support/loopback_peer.h"
#include "support/modbus_client.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/simulator_process.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace pelvan::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr rlim_t kGatewayDescriptors = 256;
constexpr int kRawClients = 300;
constexpr const char* kControllerAddress = "127.0.0.91";
constexpr size_t kResponseSize = 11;  // a read of one register

}  // namespace

TEST(GatewayProcess, ClientsBeyondItsBoundNeverStopTheCycle) {
    ScratchDirectory dir("client-bound");
    SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(),
                         controllerSection(kControllerAddress, 0, 2, "temperature = 49.4\n"));
    const uint16_t modbusPort = freeLoopbackPort();
    std::ofstream(dir / "adresListIPall.txt") << kControllerAddress << "\r\n";
    std::ofstream(dir / "Pelvan.txt", std::ios::binary)
        << parametersText({.controllerPort = std::to_string(sim.port()),
                           .modbusPort = std::to_string(modbusPort),
                           .address = kControllerAddress});

    GatewayProcess gateway(PELVAN_PATH, dir.path(), [] {
        const rlimit limit{kGatewayDescriptors, kGatewayDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    {
        ModbusClient staying(modbusPort);  // channel 1 of unit 0, over one connection
        ASSERT_TRUE(waitFor([&] { return staying.connect(); }));
        std::vector<std::unique_ptr<RawClient>> raw;
        for (int i = 0; i < kRawClients; ++i) {
            raw.push_back(std::make_unique<RawClient>(modbusPort));
            ASSERT_TRUE(raw.back()->connected()) << "connection " << i;
        }
        EXPECT_TRUE(waitFor([&] { return staying.readOne(0) == 494; }))
            << "no live value while " << kRawClients << " more clients connected";

        // The first clients up to the bound are served; the others were closed.
        const size_t served = pelvan::servedClientLimit(kGatewayDescriptors);
        // Each asks for channel 1 of unit 0.
        const std::string request = modbusRequest(1, 0, 6, 0, 3, 0, 1);
        for (auto& client : raw) client->sendAll(request);
        const auto deadline = Clock::now() + kPatience;
        size_t answered = 0;
        for (auto& client : raw) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            answered += client->receive(kResponseSize, left) ? 1 : 0;
        }
        EXPECT_EQ(answered, served - 1);  // the staying client holds the first place
        EXPECT_TRUE(waitFor([&] { return staying.readOne(0) == 494; }));
    }
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0);
    const std::string err = gateway.stderrText();
    EXPECT_NE(err.find("obsługuje najwyżej " +
                       std::to_string(pelvan::servedClientLimit(kGatewayDescriptors)) + " klientów naraz"),
              std::string::npos)
        << err;
}
