// With the last address of the list unreachable, every pass of the acquisition cycle ends by
// removal. The slaves of each such pass must not pile up: memory in use stays flat however
// many passes end so (a running text carried over from pass to pass grew by about 11 kB/s in
// the soak, where passes are fast).
#include "acquisition/acquisition_cycle.h"
#include "files/address_list.h"
#include "base/event_log.h"
#include "support/loopback_peer.h"
#include "support/quiet_cycle_ui.h"
#include "store/measurement.h"
#include "files/parameters_file.h"
#include "support/record_builder.h"
#include "support/scratch_directory.h"
#include "net/tcp_client.h"
#include "base/text_file.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pelvan {
namespace {

constexpr int kRecords = 9;        // slaves 0..8 in every reply
constexpr int kTurns = 12000;      // a pass is two turns: the controller, the unreachable address
constexpr int kSampleTurn = 2000;  // memory in use is compared from here to the end
constexpr size_t kAllowedGrowth = 16 * 1024;

// Bytes the process has allocated, on the heap and in blocks mapped of their own.
size_t bytesInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(PassByRemovalMemory, FlatWhileTheLastControllerIsOff) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator is not seen by mallinfo2";
#endif
    std::string reply = "R " + std::to_string(kRecords) + "1'C;0;\r\n";
    for (int i = 0; i < kRecords; ++i) reply += test::makeRecord('V', "1900", "0080") + "\r\n";
    test::LoopbackPeer controller("127.0.41.1", [&reply](int fd) {
        while (!test::readUntil(fd, "START\r\n\r\n").empty())
            if (!test::sendAll(fd, reply)) return;
    });
    test::RefusingAddress off("127.0.41.2", controller.port());

    const test::ScratchDirectory dir("e2e");
    const std::string listPath = (dir / "PelvanIPall.txt").string();
    writeTextLines(listPath, {"127.0.41.1", "127.0.41.2"});
    AddressList addresses(listPath, (dir / "adresListIPall.txt").string());
    addresses.loadAtStart();
    Parameters settings;
    settings.controllerPort = std::to_string(controller.port());
    settings.readDelay = "2000";

    auto store = std::make_unique<MeasurementStore>();
    EventLog log;
    test::QuietCycleUi ui(kTurns);
    size_t inUseAtSample = 0;
    ui.onCheck = [&inUseAtSample](int check) {
        if (check == kSampleTurn) inUseAtSample = bytesInUse();
    };
    AcquisitionCycle cycle(*store, log, addresses, settings, ui);
    // Thousands of passes: back to back, not at the controllers' pace.
    cycle.turnPeriod = cycle.turnSpacing = std::chrono::milliseconds(0);
    cycle.run();
    ASSERT_TRUE(ui.errors.empty()) << ui.errors.front();
    ASSERT_EQ(store->readUnit(8).cells[0], 494) << "the controller was not read";

    const auto growth = static_cast<long>(bytesInUse() - inUseAtSample);
    EXPECT_LT(growth, static_cast<long>(kAllowedGrowth))
        << "memory in use grew by " << growth << " bytes over " << (kTurns - kSampleTurn) / 2
        << " passes ended by removal";
}

}  // namespace
}  // namespace pelvan
