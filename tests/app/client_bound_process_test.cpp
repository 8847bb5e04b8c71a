// The gateway as a process under a low descriptor limit, with more Modbus clients than it
// may hold: the clients beyond its bound are closed at once, and the acquisition cycle still
// finds the descriptors it needs, so the client that stayed reads live values.
#include "descriptor_limit.h"
#include "simulator_process.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr rlim_t kGatewayDescriptors = 256;
constexpr int kRawClients = 300;
constexpr const char* kControllerAddress = "127.0.0.91";
// The auto-start listens after 4.5 s and starts the cycle at a 2 s check: values come well
// within this, also on a loaded machine.
constexpr auto kPatience = std::chrono::seconds(30);

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A port free on loopback now: bound by the system, read, released.
uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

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

// The gateway started headless in `dir`, its descriptors limited to kGatewayDescriptors;
// killed at the end unless it was ended in order.
class Gateway {
public:
    explicit Gateway(const fs::path& dir) : pid_(::fork()) {
        if (pid_ != 0) return;
        ::chdir(dir.c_str());
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        const rlimit limit{kGatewayDescriptors, kGatewayDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::freopen((dir / "stderr.txt").c_str(), "w", stderr);
        ::execl(PELVAN_PATH, PELVAN_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~Gateway() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;
    bool started() const { return pid_ > 0; }

    // SIGTERM; the exit status once it has ended within the patience, -1 otherwise.
    int terminate() {
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + kPatience;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_;
};

// A libmodbus client of unit 0, connected once the server listens.
class StayingClient {
public:
    explicit StayingClient(uint16_t port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
        modbus_set_slave(ctx_, 0);
        const auto deadline = Clock::now() + kPatience;
        while (!(connected_ = modbus_connect(ctx_) == 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~StayingClient() {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    bool connected() const { return connected_; }
    // Channel 1 of unit 0, read every 100 ms until it holds `tenths` or the patience ends.
    bool reads(int16_t tenths) {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            uint16_t word = 0;
            if (modbus_read_registers(ctx_, 0, 1, &word) == 1 && static_cast<int16_t>(word) == tenths) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    modbus_t* ctx_;
    bool connected_ = false;
};

}  // namespace

TEST(GatewayProcess, ClientsBeyondItsBoundNeverStopTheCycle) {
    const fs::path dir = fs::temp_directory_path() / ("pelvan-client-bound-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pelvan::test::SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(),
                                       pelvan::test::controllerSection(kControllerAddress, 0, 2,
                                                                       "temperature = 49.4\n"));
    const uint16_t modbusPort = freePort();
    std::ofstream(dir / "adresListIPall.txt") << kControllerAddress << "\r\n";
    std::ofstream(dir / "Pelvan.txt") << sim.port() << "\r\n100\r\n2000\r\n5000\r\n"
                                      << modbusPort << "\r\n" << kControllerAddress << "\r\n0\r\n";

    Gateway gateway(dir);
    ASSERT_TRUE(gateway.started());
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
        const auto deadline = Clock::now() + kPatience;
        size_t answered = 0;
        for (auto& client : raw) answered += client->answered(deadline) ? 1 : 0;
        EXPECT_EQ(answered, served - 1);  // the staying client holds the first place
        EXPECT_TRUE(staying.reads(494));
    }
    EXPECT_EQ(gateway.terminate(), 0);
    const std::string err = readBytes(dir / "stderr.txt");
    EXPECT_NE(err.find("serves at most " + std::to_string(pelvan::servedClientLimit(kGatewayDescriptors)) +
                       " clients at once"),
              std::string::npos)
        << err;
    fs::remove_all(dir);
}
