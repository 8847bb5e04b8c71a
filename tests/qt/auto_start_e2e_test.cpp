// The gateway as it starts on a plant PC: a controller, a Modbus client that connects as soon
// as the server listens, and the auto-start that hides the window and starts polling by itself.
#include "qt/qt_window.h"

#include "support/modbus_client.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/simulator_process.h"
#include "support/wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pelvan;

namespace {

// Holds one connection open and reads unit 0's channel 1 and maximum every 100 ms.
class ModbusReader {
public:
    void start(int port) {
        thread_ = std::thread([this, port] { run(port); });
    }
    ~ModbusReader() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<int> channel1{0}, maximum{0};
    std::atomic<bool> connected{false};

private:
    void run(int port) {
        test::ModbusClient client(static_cast<uint16_t>(port));
        while (!stop_ && !client.connect()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connected = !stop_;
        while (!stop_) {
            const std::vector<int16_t> registers = client.read(0, 18);
            if (!registers.empty()) {
                channel1 = registers[0];
                maximum = registers[17];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A working directory of its own with one simulated controller at `address` (two slaves at
// 49.4 degrees) in the address list; the Modbus server on a port the system picks.
class Plant {
public:
    explicit Plant(const std::string& address) : dir_("autostart-" + address), inDir_(dir_.path()) {
        sim_ = std::make_unique<test::SimulatorProcess>(
            CONTROLLER_SIM_PATH, (dir_ / "plant.ini").string(),
            test::controllerSection(address, 0, 2, "temperature = 49.4\n"));
        std::ofstream("adresListIPall.txt") << address << "\r\n";
        std::ofstream("Pelvan.txt", std::ios::binary) << test::parametersText(
            {.controllerPort = std::to_string(sim_->port()), .modbusPort = "0", .address = address});
    }

private:
    test::ScratchDirectory dir_;
    test::CurrentDirectory inDir_;
    std::unique_ptr<test::SimulatorProcess> sim_;  // stopped first
};

// Runs the window's events, and `step` every 50 ms (inside the cycle's event handling too: the
// cycle holds the event loop), until `step` returns true or the patience has passed; then checks
// STOP and runs on until the cycle has ended after its turn.
void runUntil(QtWindow& window, const std::function<bool()>& step) {
    auto* stop = window.widget<QCheckBox>(Control::CheckBox1);
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (step() || std::chrono::steady_clock::now() > deadline) stop->setChecked(true);
    });
    watch.start(50);
    while (!stop->isChecked() || window.form().gateway().cycle().running())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

TEST(AutoStartEndToEnd, ClientConnectsWindowHidesValuesArrive) {
    Plant plant("127.0.0.61");

    ModbusReader reader;
    bool sawHidden = false;
    {
        QtWindow window("Pelvan");
        window.show();
        Gateway& gateway = window.form().gateway();
        runUntil(window, [&] {
            if (gateway.server().active() && !reader.connected && gateway.server().port() != 0 &&
                !sawHidden && reader.channel1 == 0)
                reader.start(gateway.server().port());
            if (gateway.cycle().running() && !window.isVisible()) sawHidden = true;
            return sawHidden && reader.channel1 == 494;
        });
        EXPECT_EQ(gateway.autoStart().step, AutoStartStep::ClientSeen);
        EXPECT_FALSE(window.timer(Timer::Timer2)->isActive());
    }

    EXPECT_TRUE(sawHidden);
    EXPECT_EQ(reader.channel1, 494);
    EXPECT_EQ(reader.maximum, 494);
}

// A panel that opens a connection per read beside SCADA, which stays: the auto-start must still
// see a client at its first check and start polling at the next tick.
TEST(AutoStartEndToEnd, AClientThatComesAndGoesBesideAStayingOneDoesNotHideIt) {
    Plant plant("127.0.0.62");

    ModbusReader scada;
    std::atomic<bool> stopPanel{false};
    std::atomic<int> panelConnections{0};
    std::thread panel;
    int checksAtStart = -1;
    {
        QtWindow window("Pelvan");
        window.show();
        Gateway& gateway = window.form().gateway();
        runUntil(window, [&] {
            if (gateway.server().active() && gateway.server().port() != 0 && !panel.joinable()) {
                const int port = gateway.server().port();
                scada.start(port);
                panel = std::thread([&stopPanel, &panelConnections, port] {
                    while (!stopPanel) {  // connects, stays 100 ms, leaves, comes back 200 ms later
                        {
                            test::ModbusClient client(static_cast<uint16_t>(port));
                            if (client.connect()) ++panelConnections;
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                });
            }
            if (checksAtStart < 0 && gateway.cycle().running()) checksAtStart = gateway.autoStart().checks;
            return checksAtStart >= 0 || !window.widget<QPushButton>(Control::Button4)->isEnabled();
        });
        stopPanel = true;
        if (panel.joinable()) panel.join();
    }

    EXPECT_GT(panelConnections, 5);
    EXPECT_EQ(checksAtStart, 0) << "polling starts at the tick after the first check";
}

// A SCADA that opens a connection for each read and closes it at once, every 0.5 s, from before
// the first check: no check finds it connected, yet each sees that it came, and polling starts
// on its own.
TEST(AutoStartEndToEnd, AClientThatConnectsPerReadStartsPolling) {
    Plant plant("127.0.0.63");

    std::atomic<bool> stopScada{false};
    std::atomic<int> reads{0};
    std::atomic<int> channel1{0};
    std::thread scada;
    bool hiddenWhilePolling = false;
    {
        QtWindow window("Pelvan");
        window.show();
        Gateway& gateway = window.form().gateway();
        runUntil(window, [&] {
            if (gateway.server().active() && gateway.server().port() != 0 && !scada.joinable()) {
                EXPECT_EQ(gateway.autoStart().checks, 0) << "the client comes before the first check";
                const int port = gateway.server().port();
                scada = std::thread([&stopScada, &reads, &channel1, port] {
                    while (!stopScada) {
                        {
                            test::ModbusClient client(static_cast<uint16_t>(port));
                            const std::optional<int16_t> word =
                                client.connect() ? client.readOne(0) : std::nullopt;
                            if (word) {
                                ++reads;
                                channel1 = *word;
                            }
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    }
                });
            }
            if (gateway.cycle().running() && !window.isVisible()) hiddenWhilePolling = true;
            return hiddenWhilePolling && channel1 == 494;
        });
        stopScada = true;
        if (scada.joinable()) scada.join();
        EXPECT_EQ(gateway.autoStart().step, AutoStartStep::ClientSeen);
    }

    EXPECT_TRUE(hiddenWhilePolling);
    EXPECT_EQ(channel1, 494);
    EXPECT_GT(reads, 3);
}
