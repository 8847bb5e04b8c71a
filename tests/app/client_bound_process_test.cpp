// The gateway as a process under a low descriptor limit, with more Modbus clients than it
// may hold: the clients beyond its bound are closed at once, and the acquisition cycle still
// finds the descriptors it needs, so the client that stayed reads live values.
#include "descriptor_limit.h"
#include "gateway_process.h"
#include "simulator_process.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelvan::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr rlim_t kGatewayDescriptors = 256;
constexpr int kRawClients = 300;
constexpr const char* kControllerAddress = "127.0.0.91";

// A plain TCP connection to 127.0.0.1:port.
class RawConnection {
public:
    explicit RawConnection(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return connected_; }

    // Asks for channel 1 of unit 0.
    void sendRequest() {
        const unsigned char request[] = {0, 1, 0, 0, 0, 6, 0, 3, 0, 0, 0, 1};
        ::send(fd_, request, sizeof request, MSG_NOSIGNAL);
    }
    // True once the 11-byte response has come; false when the connection was closed or
    // nothing came by `deadline`.
    bool answered(Clock::time_point deadline) {
        size_t got = 0;
        while (got < 11 && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[64];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return got == 11;
    }

private:
    int fd_;
    bool connected_ = false;
};

// A libmodbus client of unit 0 that holds its connection.
class StayingClient {
public:
    explicit StayingClient(uint16_t port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
        modbus_set_slave(ctx_, 0);
        connected_ = eventually([this] { return modbus_connect(ctx_) == 0; });
    }
    ~StayingClient() {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    bool connected() const { return connected_; }
    // Channel 1 of unit 0 holds `tenths` within the patience.
    bool reads(int16_t tenths) {
        return eventually([&] {
            uint16_t word = 0;
            return modbus_read_registers(ctx_, 0, 1, &word) == 1 && static_cast<int16_t>(word) == tenths;
        });
    }

private:
    modbus_t* ctx_;
    bool connected_ = false;
};

}  // namespace

TEST(GatewayProcess, ClientsBeyondItsBoundNeverStopTheCycle) {
    TempDirectory dir("client-bound");
    SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(),
                         controllerSection(kControllerAddress, 0, 2, "temperature = 49.4\n"));
    const uint16_t modbusPort = freeLoopbackPort();
    std::ofstream(dir / "adresListIPall.txt") << kControllerAddress << "\r\n";
    std::ofstream(dir / "Pelvan.txt") << sim.port() << "\r\n100\r\n2000\r\n5000\r\n"
                                      << modbusPort << "\r\n" << kControllerAddress << "\r\n0\r\n";

    GatewayProcess gateway(dir.path(), [] {
        const rlimit limit{kGatewayDescriptors, kGatewayDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    {
        StayingClient staying(modbusPort);
        ASSERT_TRUE(staying.connected());
        std::vector<std::unique_ptr<RawConnection>> raw;
        for (int i = 0; i < kRawClients; ++i) {
            raw.push_back(std::make_unique<RawConnection>(modbusPort));
            ASSERT_TRUE(raw.back()->connected()) << "connection " << i;
        }
        EXPECT_TRUE(staying.reads(494)) << "no live value while " << kRawClients << " more clients connected";

        // The first clients up to the bound are served; the others were closed.
        const size_t served = pelvan::servedClientLimit(kGatewayDescriptors);
        for (auto& client : raw) client->sendRequest();
        const auto deadline = Clock::now() + kProcessPatience;
        size_t answered = 0;
        for (auto& client : raw) answered += client->answered(deadline) ? 1 : 0;
        EXPECT_EQ(answered, served - 1);  // the staying client holds the first place
        EXPECT_TRUE(staying.reads(494));
    }
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0);
    const std::string err = gateway.stderrText();
    EXPECT_NE(err.find("serves at most " + std::to_string(pelvan::servedClientLimit(kGatewayDescriptors)) +
                       " clients at once"),
              std::string::npos)
        << err;
}
