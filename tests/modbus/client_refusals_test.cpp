// The word on refused clients: said at once, then at most once an interval, with the number
// refused since the last line; said when due also without a further refusal.
#include "modbus/modbus_clients.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace pelvan {
namespace {

TEST(ClientRefusals, SaidAtOnceThenAtMostOnceAnIntervalWithTheCountSinceTheLastLine) {
    // Long enough for the four refusals below to fall inside one interval on an ordinary machine,
    // short enough that the test can wait the interval out in real time.
    constexpr std::chrono::milliseconds kInterval{300};
    EventLog log;
    ModbusClients clients(log, kInterval);
    clients.setRules({"/plant/PelvanKlienci.txt", true, {}});
    // Matches the words that the plain line and the line with a count share, so both kinds are
    // counted.
    const auto said = [&] {
        const auto lines = log.snapshot();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Serwer Modbus odrzucił") != std::string::npos;
        }));
    };

    ::testing::internal::CaptureStderr();
    // Taken before the first refusal, so the time since start is never shorter than the time since
    // the first line. That makes both the skip below and the later check against kInterval valid.
    const auto start = std::chrono::steady_clock::now();
    clients.refused(*parseIpAddress("10.9.9.1"));
    for (const char* address : {"10.9.9.2", "10.9.9.3", "fd00::9"}) clients.refused(*parseIpAddress(address));
    clients.sayIfDue();
    // Past the interval a second line may rightly be there, and the count of 1 would prove
    // nothing. The capture is ended first, since it would otherwise stay open after the skip.
    if (std::chrono::steady_clock::now() - start >= kInterval) {
        ::testing::internal::GetCapturedStderr();
        GTEST_SKIP() << "the machine was too slow to see the interval's first part";
    }
    ASSERT_EQ(said(), 1u);
    EXPECT_NE(log.snapshot().back().find("Serwer Modbus odrzucił połączenie klienta 10.9.9.1: żaden wiersz "
                                         "pliku „/plant/PelvanKlienci.txt” "
                                         "nie dopuszcza tego adresu."),
              std::string::npos)
        << log.snapshot().back();

    // No further refusal comes: the three are said once the interval has passed.
    ASSERT_TRUE(test::waitFor([&] {
        // Only this call can bring the second line, as the loop refuses nobody.
        clients.sayIfDue();
        return said() == 2;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kInterval);
    // Four refusals less the one already told leave 3, and the line names the latest address, here
    // an IPv6 one.
    EXPECT_NE(
        log.snapshot().back().find("Serwer Modbus odrzucił połączenie klienta fd00::9 (odrzuconych połączeń "
                                   "od ostatniego komunikatu: 3): żaden wiersz pliku"),
        std::string::npos)
        << log.snapshot().back();
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("Pelvan, błąd: Serwer Modbus odrzucił połączenie klienta 10.9.9.1"),
              std::string::npos);
    EXPECT_NE(stderrText.find("od ostatniego komunikatu: 3"), std::string::npos);
    clients.sayIfDue();
    EXPECT_EQ(said(), 2u) << "nothing more to say";

    const ModbusClientsSnapshot shot = clients.snapshot();
    // The snapshot's count runs over all refusals, 1 + 3 = 4, and is not reset when a line is
    // said.
    EXPECT_EQ(shot.refusedCount, 4u);
    EXPECT_EQ(shot.lastRefused, "fd00::9");
}

}  // namespace
}  // namespace pelvan
