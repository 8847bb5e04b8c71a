// The runtime run headless, as the Linux and the Windows services run it: the ordered end from
// another thread at any moment, the parameters saved, the exit status.
#include "runtime/runtime.h"

#include "support/loopback_peer.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"
#ifndef _WIN32
#include "support/this_process.h"
#endif
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pelvan;
using namespace pelvan::test;
using Clock = std::chrono::steady_clock;

namespace {

// A working directory with its parameters file, written with LF line ends: the end's save, in
// CR LF, shows in the file.
class HeadlessRun : public testing::Test {
protected:
    void writeSettings(const Parameters& fields) {
        saved_ = parametersText(fields);
        std::string lf = saved_;
        std::erase(lf, '\r');
        writeBytes(dir_ / "Pelvan.txt", lf);
    }
    bool savedAtEnd() const { return readBytes(dir_ / "Pelvan.txt") == saved_; }

    ScratchDirectory dir_{"runtime"};
    CurrentDirectory here_{dir_.path()};
    std::string saved_;
};

}  // namespace

TEST_F(HeadlessRun, AShutdownRequestedBeforeTheRunEndsItAtOnceInOrder) {
    writeSettings({.modbusPort = std::to_string(freeLoopbackPort()), .address = "127.0.0.81"});
    writeBytes(dir_ / "adresListIPall.txt", "127.0.0.81\r\n");
    Runtime runtime("Pelvan");
    runtime.requestShutdown();
    EXPECT_EQ(runtime.runHeadless(), 0);
    EXPECT_TRUE(savedAtEnd());
}

// The request comes from another thread while a turn waits for a controller that never answers
// (its read delay 8 s): the wait fails at once, the run ends with status 0, the settings saved.
TEST_F(HeadlessRun, AShutdownFromAnotherThreadEndsATurnThatWaits) {
    std::atomic<bool> connected{false};
    LoopbackPeer silent("127.0.0.82", [&connected](Socket fd) {
        connected = true;
        waitForClose(fd);
    });
    const uint16_t modbusPort = freeLoopbackPort();
    writeSettings({.controllerPort = std::to_string(silent.port()),
                   .readDelay = "8000",
                   .modbusPort = std::to_string(modbusPort),
                   .address = "127.0.0.82"});
    writeBytes(dir_ / "adresListIPall.txt", "127.0.0.82\r\n");
    Runtime runtime("Pelvan");
    auto run = std::async(std::launch::async, [&runtime] { return runtime.runHeadless(); });
    // Also when an assertion below fails: the run ends before its future is waited for.
    const std::unique_ptr<Runtime, void (*)(Runtime*)> endsTheRun(&runtime,
                                                                  [](Runtime* r) { r->requestShutdown(); });

    // The auto-start activates the server at its first tick; a client starts the polling.
    std::optional<RawClient> scada;
    ASSERT_TRUE(waitFor([&] { return scada.emplace(modbusPort).connected(); }));
    ASSERT_TRUE(waitFor([&] { return connected.load(); }));
    const auto requested = Clock::now();
    runtime.requestShutdown();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requested);

    EXPECT_EQ(run.get(), 0);
    EXPECT_LT(took.count(), 1000);
    EXPECT_TRUE(silent.waitForConnections(1));  // the controller's connection was closed
    EXPECT_TRUE(savedAtEnd());
}

// A save that fails at the end: status 1, and the error handler hears why. (A folder stands
// where the save writes the new file before it takes the old one's place.)
TEST_F(HeadlessRun, ASaveThatFailsAtTheEndExitsOneAndSaysWhy) {
    writeSettings({.modbusPort = std::to_string(freeLoopbackPort()), .address = "127.0.0.83"});
    writeBytes(dir_ / "adresListIPall.txt", "127.0.0.83\r\n");
    fs::create_directories(dir_ / "Pelvan.txt.tmp" / "in-the-way");
    Runtime runtime("Pelvan");
    std::vector<std::string> errors;
    runtime.setErrorHandler([&errors](const std::string& text) { errors.push_back(text); });
    runtime.requestShutdown();

    EXPECT_EQ(runtime.runHeadless(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Nie można zapisać ustawień do pliku")) << errors[0];
}

#ifndef _WIN32
// The Modbus server's loop fails under a headless run: why reaches the error handler too (the
// Windows service's event log), not only stderr and the event log.
TEST_F(HeadlessRun, TheModbusServersEndReachesTheErrorHandler) {
    Runtime runtime("Pelvan");
    std::mutex mutex;
    std::vector<std::string> said;
    runtime.setErrorHandler([&](const std::string& text) {
        const std::lock_guard lock(mutex);
        said.push_back(text);
    });
    runtime.gateway().settings().modbusPort = "0";
    const std::set<int> before = epollDescriptors();
    runtime.gateway().activateServer();
    const int epoll = newEpollDescriptor(before);
    ASSERT_GE(epoll, 0);
    const uint16_t port = runtime.gateway().server().port();

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(breakDescriptor(epoll));
    // A connection ends the wait under way; the next one fails.
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    const bool ended = waitFor([&] { return !runtime.gateway().server().active(); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    const std::lock_guard lock(mutex);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("serwer na porcie " + std::to_string(port) + " przestał działać"),
              std::string::npos)
        << said[0];
}
#endif
