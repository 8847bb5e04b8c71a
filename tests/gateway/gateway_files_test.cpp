// The gateway's files at start: what an interrupted write left is removed, and a working
// directory that cannot take the copy of the default list still polls it.
#include "gateway/gateway.h"

#include "acquisition/fake_cycle_ui.h"
#include "base/errors.h"
#include "files/temp_dir.h"
#include "support/controller_scripts.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pelvan::test {
namespace {

namespace fs = std::filesystem;

// The parameters file's text with the controller port and delays for a test.
std::string parameters(uint16_t controllerPort) {
    return parametersText({.controllerPort = std::to_string(controllerPort), .readDelay = "1000", .address = "127.0.0.1"});
}

class GatewayFilesTest : public pelvan::test::TempDirTest {};

TEST_F(GatewayFilesTest, TemporaryFilesLeftByAnInterruptedWriteAreGoneAfterStart) {
    writeBytes("adresListIPall.txt", "127.0.0.1\r\n");
    writeBytes("Pelvan.txt", parameters(3999));
    writeBytes("Pelvan.txt.tmp", "3999\r\n10");  // killed half way through a save
    writeBytes("PelvanIPall.txt.tmp", "127.0.");
    fs::create_directory(dir / "other.txt.tmp");  // not one of the gateway's files
    CurrentDirectory inDirectory(dir);
    FakeUi ui;
    Gateway gateway("Pelvan", ui);
    EXPECT_TRUE(gateway.loadAtStart().empty());
    EXPECT_FALSE(exists("Pelvan.txt.tmp"));
    EXPECT_FALSE(exists("PelvanIPall.txt.tmp"));
    EXPECT_TRUE(exists("other.txt.tmp"));
    EXPECT_EQ(gateway.settings().readDelay, "1000");
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.1\r\n");
}

// As root, whom a read-only directory does not stop, the gateway runs as "nobody".
TEST_F(GatewayFilesTest, ReadOnlyDirectoryPollsTheDefaultListAndPlusRefusesWithTheReason) {
    LoopbackPeer controller("127.0.7.1", answering(reply(1, 40)));
    writeBytes("adresListIPall.txt", "127.0.7.1\r\n");
    writeBytes("Pelvan.txt", parameters(controller.port()));
    makeDirectoryReadOnly();
    const int failedStep = runUnprivileged([this] {
        CurrentDirectory inDirectory(dir);
        FakeUi ui;
        ui.stopAfterTurns = 2;
        Gateway gateway("Pelvan", ui);
        const std::vector<std::string> errors = gateway.loadAtStart();
        if (errors.size() != 1 || errors[0].find("PelvanIPall.txt") == std::string::npos ||
            errors[0].find("brak uprawnień") == std::string::npos)
            return 1;
        gateway.runCycle();
        if (!ui.errors.empty() || gateway.store().cell(40 * kChannelCount) != kReadingTenths) return 2;
        try {
            gateway.addAddress("127.0.7.2");
            return 3;
        } catch (const FileError& e) {
            if (std::string(e.what()).find("brak uprawnień") == std::string::npos) return 4;
        }
        return gateway.addresses().items() == std::vector<std::string>{"127.0.7.1"} ? 0 : 5;
    });
    EXPECT_EQ(failedStep, 0);
    EXPECT_TRUE(controller.waitForConnections(2));
    EXPECT_FALSE(exists("PelvanIPall.txt"));
}

}  // namespace
}  // namespace pelvan::test
