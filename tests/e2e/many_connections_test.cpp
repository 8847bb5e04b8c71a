// A thousand Modbus clients hold their connections open, idle or in the middle of a request,
// while another client reads: it is answered every time, and so is each of the thousand
// once it completes or sends its request.
#include "store/measurement.h"
#include "modbus/modbus_server.h"
#include "support/published_values.h"
#include "support/test_socket.h"
#include "support/this_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelvan {
namespace {

using test::modbusRequest;
using test::RawClient;

constexpr int kHeldConnections = 1000;
constexpr int kReaderRequests = 300;
// Each connection costs a descriptor on both sides here, plus the test's own.
constexpr uint64_t kDescriptorsNeeded = 2 * kHeldConnections + 200;

int16_t cellValue(int cell) { return static_cast<int16_t>(cell * 7 - 3000); }

// The 16 channel registers of `unit` as a read response carries them.
void expectChannels(const std::string& response, int unit) {
    ASSERT_EQ(response.size(), 9u + 2 * 16);
    for (int c = 0; c < 16; ++c) {
        const auto value = static_cast<int16_t>(static_cast<uint8_t>(response[9 + 2 * c]) << 8 |
                                                static_cast<uint8_t>(response[10 + 2 * c]));
        ASSERT_EQ(value, cellValue(unit * 16 + c)) << "unit " << unit << " channel " << c;
    }
}

TEST(ManyConnections, ThousandHeldOpenWhileAnotherClientIsServed) {
    if (test::raiseDescriptorLimitTo(kDescriptorsNeeded) < kDescriptorsNeeded)
        GTEST_SKIP() << "cannot open " << kDescriptorsNeeded << " descriptors here";
    auto store = std::make_unique<MeasurementStore>();
    for (int i = 0; i < kRegisterCells; ++i) test::publishCell(*store, i, cellValue(i));
    EventLog log;
    ModbusFlags flags;
    ModbusServer server(*store, log, flags);
    server.activate("0");
    const uint16_t port = server.port();

    // Even ones idle, odd ones with the first 1..11 bytes of a request sent.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < kHeldConnections; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(held.back()->connected()) << "connection " << i;
        if (i % 2 == 1) {
            const auto unit = static_cast<uint8_t>(i % 128);
            const std::string request = modbusRequest(static_cast<uint16_t>(i), 0, 6, unit, 3, 0, 16);
            ASSERT_TRUE(held.back()->sendAll(request.substr(0, 1 + i % 11)));
        }
    }

    RawClient reader(port);
    ASSERT_TRUE(reader.connected());
    for (int n = 0; n < kReaderRequests; ++n) {
        const auto unit = static_cast<uint8_t>(n % kSlaveCount);
        ASSERT_TRUE(reader.sendAll(modbusRequest(static_cast<uint16_t>(n), 0, 6, unit, 3, 0, 16)));
        const auto response = reader.receiveResponse();
        ASSERT_TRUE(response) << "request " << n << " unanswered";
        ASSERT_EQ(static_cast<uint8_t>((*response)[0]) << 8 | static_cast<uint8_t>((*response)[1]), n);
        ASSERT_NO_FATAL_FAILURE(expectChannels(*response, unit));
    }

    // Every held connection is still open and has been sent nothing; each one is served now.
    for (int i = 0; i < kHeldConnections; ++i) {
        RawClient& client = *held[i];
        ASSERT_TRUE(client.nothingArrives(std::chrono::milliseconds(0))) << "connection " << i;
        const auto unit = static_cast<uint8_t>(i % 128);
        const std::string request = modbusRequest(static_cast<uint16_t>(i), 0, 6, unit, 3, 0, 16);
        ASSERT_TRUE(client.sendAll(i % 2 == 1 ? request.substr(1 + i % 11) : request));
        const auto response = client.receiveResponse();
        ASSERT_TRUE(response) << "connection " << i << " unanswered";
        ASSERT_NO_FATAL_FAILURE(expectChannels(*response, unit));
    }
    server.deactivate();
    for (int i = 0; i < kHeldConnections; i += 97) EXPECT_TRUE(held[i]->waitClosed()) << i;
}

}  // namespace
}  // namespace pelvan
