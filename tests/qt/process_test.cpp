// The gateway as a service manager runs it: headless, ended by SIGTERM, with the faults of a
// plant and of an operator's files.
#include "support/gateway_process.h"
#include "support/loopback_peer.h"
#include "support/modbus_client.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/simulator_process.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelvan::test;
using Clock = std::chrono::steady_clock;

TEST(GatewayProcess, HeadlessRunEndsInOrderOnSigterm) {
    ScratchDirectory dir("process");
    std::ofstream(dir / "adresListIPall.txt") << "127.0.0.71\r\n";
    GatewayProcess gateway(PELVAN_PATH, dir.path());
    // The address list file appears once the window has been created.
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "PelvanIPall.txt"); }));
    gateway.signal(SIGTERM);

    EXPECT_EQ(gateway.waitExit(), 0);
    EXPECT_EQ(readBytes(dir / "Pelvan.txt"), "3999\r\n100\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
    EXPECT_NE(gateway.stderrText().find(
                  "brak ekranu (nie ustawiono DISPLAY ani WAYLAND_DISPLAY), więc bramka działa "
                  "bez okna"),
              std::string::npos)
        << gateway.stderrText();
}

// Without a display the program is the runtime alone: no Qt platform plugin is loaded (Qt's
// libraries are mapped only because the one program links the window too), and it still polls,
// serves and ends in order.
TEST(GatewayProcess, HeadlessRunLoadsNoToolkitPlatform) {
    ScratchDirectory dir("headless-no-toolkit");
    SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(),
                         controllerSection("127.0.0.76", 0, 1, "temperature = 49.4\n"));
    const uint16_t modbusPort = freeLoopbackPort();
    const std::string settings = parametersText({.controllerPort = std::to_string(sim.port()),
                                                 .modbusPort = std::to_string(modbusPort),
                                                 .address = "127.0.0.76"});
    // Written with LF: the end's save, in CR LF, shows in the file.
    std::string lf = settings;
    std::erase(lf, '\r');
    std::ofstream(dir / "Pelvan.txt", std::ios::binary) << lf;
    std::ofstream(dir / "adresListIPall.txt") << "127.0.0.76\r\n";
    GatewayProcess gateway(PELVAN_PATH, dir.path());
    ModbusClient scada(modbusPort);
    ASSERT_TRUE(waitFor([&] { return scada.connect(); }));
    ASSERT_TRUE(waitFor([&] { return scada.readOne(0) == 494; })) << gateway.stderrText();

    const std::string maps = readBytes("/proc/" + std::to_string(gateway.pid()) + "/maps");
    ASSERT_NE(maps.find("/Pelvan"), std::string::npos);
    for (const char* library : {"qoffscreen", "/platforms/", "libQt6XcbQpa"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0) << gateway.stderrText();
    EXPECT_EQ(readBytes(dir / "Pelvan.txt"), settings);
    EXPECT_EQ(gateway.stderrText().find("offscreen"), std::string::npos) << gateway.stderrText();
}

// A controller that announces nine records and sends one holds the gateway in a read of the
// second for the whole read delay; SIGTERM must not wait for it.
TEST(GatewayProcess, SigtermEndsTheReadInProgressAndSavesWithinASecond) {
    ScratchDirectory dir("sigterm-mid-read");
    SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(),
                         controllerSection("127.0.0.73", 0, 1, "temperature = 49.4\nheader-count = 9\n"));
    const uint16_t modbusPort = freeLoopbackPort();
    const std::string settings = parametersText({.controllerPort = std::to_string(sim.port()),
                                                 .readDelay = "8000",
                                                 .modbusPort = std::to_string(modbusPort),
                                                 .address = "127.0.0.73"});
    std::ofstream(dir / "Pelvan.txt", std::ios::binary) << settings;
    std::ofstream(dir / "adresListIPall.txt") << "127.0.0.73\r\n";
    GatewayProcess gateway(PELVAN_PATH, dir.path());

    ModbusClient scada(modbusPort);
    ASSERT_TRUE(waitFor([&] { return scada.connect(); }));
    // The first record is published once the auto-start has begun polling: the gateway then
    // waits for the second.
    ASSERT_TRUE(waitFor([&] { return scada.readOne(0) == 494; }));
    const auto signalled = Clock::now();
    gateway.signal(SIGTERM);
    const auto status = gateway.waitExit();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);

    EXPECT_EQ(status, 0);
    EXPECT_LT(took.count(), 1000);
    EXPECT_EQ(readBytes(dir / "Pelvan.txt"), settings);
}

// Forty controllers that each take 2 s to answer keep every turn slot busy once they have all
// answered: SIGTERM then ends all 32 turns in flight at once, not one read delay after another.
TEST(GatewayProcess, SigtermEndsEveryTurnInFlightAtOnce) {
    constexpr int kControllers = 40;
    ScratchDirectory dir("sigterm-turns-in-flight");
    SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(),
                         controllerSection("127.0.74.1", 0, 1,
                                           "count = " + std::to_string(kControllers) + "\ndelay = 2000\n"));
    const uint16_t modbusPort = freeLoopbackPort();
    const std::string settings = parametersText({.controllerPort = std::to_string(sim.port()),
                                                 .readDelay = "8000",
                                                 .modbusPort = std::to_string(modbusPort),
                                                 .address = "127.0.74.1"});
    std::ofstream(dir / "Pelvan.txt", std::ios::binary) << settings;
    {
        std::ofstream list(dir / "adresListIPall.txt");
        for (int i = 1; i <= kControllers; ++i) list << "127.0.74." << i << "\r\n";
    }
    GatewayProcess gateway(PELVAN_PATH, dir.path());

    ModbusClient scada(modbusPort);
    ASSERT_TRUE(waitFor([&] { return scada.connect(); }));
    // A pass in which every controller answered: each is then due again while others still talk.
    ASSERT_TRUE(waitFor([&] { return scada.readOne(8197) == kControllers; }));
    const auto signalled = Clock::now();
    gateway.signal(SIGTERM);
    const auto status = gateway.waitExit();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);

    EXPECT_EQ(status, 0);
    EXPECT_LT(took.count(), 500);
    EXPECT_EQ(readBytes(dir / "Pelvan.txt"), settings);
}

// Every file of `directory` but the gateway's stderr, with its bytes.
std::map<std::string, std::string> folderBytes(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().filename() != "stderr.txt")
            files[entry.path().filename().string()] = readBytes(entry.path());
    return files;
}

// A second start in a folder that a gateway holds touches no file there, says which process
// holds it and exits 2 at once; the first gateway goes on polling and serving.
TEST(GatewayProcess, ASecondStartInTheSameFolderExitsTwoAndChangesNothing) {
    ScratchDirectory dir("second-start");
    ScratchDirectory elsewhere("second-start-aside");
    SimulatorProcess sim(CONTROLLER_SIM_PATH, (elsewhere / "plant.ini").string(),
                         controllerSection("127.0.0.75", 0, 1, "temperature = 49.4\n"));
    const uint16_t modbusPort = freeLoopbackPort();
    std::ofstream(dir / "Pelvan.txt", std::ios::binary)
        << parametersText({.controllerPort = std::to_string(sim.port()),
                           .readDelay = "2000",
                           .modbusPort = std::to_string(modbusPort),
                           .address = "127.0.0.75"});
    std::ofstream(dir / "adresListIPall.txt") << "127.0.0.75\r\n";
    GatewayProcess first(PELVAN_PATH, dir.path());
    ModbusClient scada(modbusPort);
    ASSERT_TRUE(waitFor([&] { return scada.connect(); }));
    ASSERT_TRUE(waitFor([&] { return scada.readOne(0) == 494; }));  // polling, unattended
    const auto before = folderBytes(dir.path());
    ASSERT_TRUE(before.contains("Pelvan.lock"));

    const auto started = Clock::now();
    GatewayProcess second(PELVAN_PATH, dir.path(), {}, elsewhere / "stderr.txt");
    const auto status = second.waitExit(std::chrono::seconds(5));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);

    EXPECT_EQ(status, 2) << second.stderrText();
    EXPECT_LT(took.count(), 3000);
    EXPECT_NE(second.stderrText().find("W folderze " + fs::canonical(dir.path()).string() +
                                       " działa już bramka (proces "),
              std::string::npos)
        << second.stderrText();
    EXPECT_EQ(folderBytes(dir.path()), before);
    EXPECT_EQ(scada.readOne(0), 494);
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(), 0);
}

TEST(GatewayProcess, UnattendedCycleEndingOnAnErrorExitsWithStatusOne) {
    ScratchDirectory dir("unattended-error");
    SimulatorProcess sim(CONTROLLER_SIM_PATH, (dir / "plant.ini").string(),
                         controllerSection("127.0.0.74", 0, 1, "temperature = 49.4\n"));
    const uint16_t modbusPort = freeLoopbackPort();
    const std::string settings = parametersText({.controllerPort = std::to_string(sim.port()),
                                                 .modbusPort = std::to_string(modbusPort),
                                                 .address = "127.0.0.74"});
    std::ofstream(dir / "Pelvan.txt", std::ios::binary) << settings;
    std::ofstream(dir / "adresListIPall.txt") << "127.0.0.74\r\n";
    std::ofstream(dir / "ConfigModBusSlave.txt") << "slave x7\r\n";  // does not convert: START fails
    GatewayProcess gateway(PELVAN_PATH, dir.path());
    ModbusClient scada(modbusPort);
    ASSERT_TRUE(waitFor([&] { return scada.connect(); }));

    EXPECT_EQ(gateway.waitExit(), 1);
    EXPECT_NE(gateway.stderrText().find("x7"), std::string::npos) << gateway.stderrText();
    EXPECT_EQ(readBytes(dir / "Pelvan.txt"), settings);
}

// Bad settings and files: each gets a message that names what is wrong, and what does not
// depend on it still works. An operator's parameters file that could not be loaded is never
// overwritten.
struct BadStart {
    const char* name;
    // Prepares the working directory; `port` is the Modbus port the operator's settings name.
    std::function<void(const ScratchDirectory&, uint16_t port)> prepare;
    std::vector<std::string> messageParts;  // found in stderr; "{dir}" stands for the working directory
    bool modbusClient;         // a client connects: the auto-start runs START, and the gateway ends by itself
    int exitStatus;            // else it is ended by SIGTERM
    bool parametersUnchanged;  // else: the settings were saved
};

void PrintTo(const BadStart& c, std::ostream* os) { *os << c.name; }

class BadStarts : public testing::TestWithParam<BadStart> {};

TEST_P(BadStarts, NameWhatIsWrongAndKeepTheRestWorking) {
    const BadStart& c = GetParam();
    ScratchDirectory dir(std::string("bad-start-") + c.name);
    const uint16_t modbusPort = freeLoopbackPort();
    c.prepare(dir, modbusPort);
    const std::string before = readBytes(dir / "Pelvan.txt");
    const bool readOnly = (fs::status(dir.path()).permissions() & fs::perms::owner_write) == fs::perms::none;
    GatewayProcess gateway(PELVAN_PATH, dir.path(), [readOnly] {
        // root writes anywhere: a read-only directory is read-only to an ordinary user only
        if (readOnly && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    });

    // The Modbus server comes up on the operator's port at the first tick of the auto-start.
    ASSERT_TRUE(waitFor([&] { return RawClient(modbusPort).connected(); })) << gateway.stderrText();
    ModbusClient scada(modbusPort);
    if (c.modbusClient) {
        ASSERT_TRUE(scada.connect());
    } else {
        gateway.signal(SIGTERM);
    }
    EXPECT_EQ(gateway.waitExit(), c.exitStatus);

    const std::string messages = gateway.stderrText();
    for (std::string part : c.messageParts) {
        for (size_t at; (at = part.find("{dir}")) != std::string::npos;)
            part.replace(at, 5, dir.path().string());
        EXPECT_NE(messages.find(part), std::string::npos) << part << "\n" << messages;
    }
    EXPECT_EQ(messages.find('\x01'), std::string::npos) << "bytes that are not printable are escaped";
    if (c.parametersUnchanged) {
        EXPECT_EQ(readBytes(dir / "Pelvan.txt"), before);
    } else {
        EXPECT_NE(readBytes(dir / "Pelvan.txt").find(std::to_string(modbusPort)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gateway, BadStarts,
    testing::Values(
        BadStart{"NoAddressLists",
                 [](const ScratchDirectory& d, uint16_t port) {
                     writeBytes(d / "Pelvan.txt", parametersText({.modbusPort = std::to_string(port),
                                                                  .address = "127.0.0.75"}));
                 },
                 {"Nie ma pliku listy adresów „{dir}/PelvanIPall.txt”, a listy domyślnej nie można wczytać z "
                  "pliku "
                  "„{dir}/adresListIPall.txt”"},
                 false,
                 0,
                 true},
        BadStart{"ParametersFileCutShort",
                 [](const ScratchDirectory& d, uint16_t port) {
                     writeBytes(d / "adresListIPall.txt", "127.0.0.75\r\n");
                     writeBytes(d / "Pelvan.txt",
                                "3999\r\n100\r\n2000\r\n5000\r\n" + std::to_string(port) + "\r\n");
                 },
                 {"„{dir}/Pelvan.txt” nie został wczytany przy starcie: ma 5 wierszy, a powinien mieć 7"},
                 false,
                 0,
                 true},
        BadStart{"BinaryBytesInParameters",
                 [](const ScratchDirectory& d, uint16_t port) {
                     writeBytes(d / "adresListIPall.txt", "127.0.0.75\r\n");
                     std::string bytes =
                         parametersText({.modbusPort = std::to_string(port), .address = "127.0.0.75"});
                     bytes.replace(bytes.rfind("0\r\n"), 1, std::string("\x01\xfe", 2));
                     writeBytes(d / "Pelvan.txt", bytes);
                 },
                 {"„{dir}/Pelvan.txt” nie został wczytany przy starcie: wiersz 7: '\\x01"},
                 false,
                 0,
                 true},
        BadStart{"ListOfTwentyThousandLines",
                 [](const ScratchDirectory& d, uint16_t port) {
                     std::string list;
                     for (int i = 0; i < 20000; ++i) list += "127.0.0.75\r\n";
                     writeBytes(d / "PelvanIPall.txt", list);
                     writeBytes(d / "Pelvan.txt", parametersText({.modbusPort = std::to_string(port),
                                                                  .address = "127.0.0.75"}));
                 },
                 {"Nie można wczytać listy adresów z pliku „{dir}/PelvanIPall.txt”: Plik "
                  "„{dir}/PelvanIPall.txt” ma "
                  "ponad 10000 wierszy"},
                 false,
                 0,
                 false},
        BadStart{"ReadOnlyDirectoryAtFirstStart",
                 [](const ScratchDirectory& d, uint16_t port) {
                     writeBytes(d / "adresListIPall.txt", "127.0.0.75\r\n");
                     writeBytes(d / "Pelvan.txt", parametersText({.modbusPort = std::to_string(port),
                                                                  .address = "127.0.0.75"}));
                     fs::permissions(
                         d.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
                 },
                 // the copy of the default list cannot be written, nor the settings at the end
                 {"Nie można utworzyć pliku listy adresów „{dir}/PelvanIPall.txt” (brak uprawnień)",
                  "Nie można zapisać ustawień do pliku „{dir}/Pelvan.txt”"},
                 false,
                 1,
                 true},
        BadStart{"ReadDelayZero",
                 [](const ScratchDirectory& d, uint16_t port) {
                     writeBytes(d / "adresListIPall.txt", "127.0.0.75\r\n");
                     writeBytes(d / "Pelvan.txt", parametersText({.readDelay = "0",
                                                                  .modbusPort = std::to_string(port),
                                                                  .address = "127.0.0.75"}));
                 },
                 {"Opóźnienie czytania pomiaru.", "„0” to za mało"},
                 true,
                 1,
                 false},
        BadStart{"FirstDelayNegative",
                 [](const ScratchDirectory& d, uint16_t port) {
                     writeBytes(d / "adresListIPall.txt", "127.0.0.75\r\n");
                     writeBytes(d / "Pelvan.txt", parametersText({.firstConnectDelay = "-5",
                                                                  .modbusPort = std::to_string(port),
                                                                  .address = "127.0.0.75"}));
                 },
                 {"Opóźnienie pierwszego łączenia.", "„-5” to za mało"},
                 true,
                 1,
                 false}),
    [](const testing::TestParamInfo<BadStart>& paramInfo) { return paramInfo.param.name; });
