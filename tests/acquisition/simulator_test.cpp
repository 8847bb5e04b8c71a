// End to end: the cycle polls the controller simulator over loopback.
#include "cycle_fixture.h"
#include "support/simulator_process.h"

namespace pelvan::test {
namespace {

// Type 'V' and 'c' readings come in steps of about 0.2 degrees: the simulator sends the
// nearest temperature that the record can carry.
constexpr int kResolution = 2;

class SimulatorTest : public CycleTest {
protected:
    bool hasLineStarting(const std::string& start) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    void start(const std::string& config) {
        sim = std::make_unique<SimulatorProcess>(CONTROLLER_SIM_PATH, "plant.ini", config);
        settings.controllerPort = std::to_string(sim->port());
    }
    // Declared after the client: stopped before the client is destroyed, which is harmless,
    // as the simulator never waits for a client.
    std::unique_ptr<SimulatorProcess> sim;
};

TEST_F(SimulatorTest, PollsAPlantOfThreeRecordTypes) {
    start(controllerSection("127.0.8.1", 0, 2, "type = V\ntemperature = 21.5\nslave-step = 10") +
          controllerSection("127.0.8.2", 2, 1, "type = T\ntemperature = 65\nlines = 2\nchannel.16 = none") +
          controllerSection("127.0.8.3", 3, 2,
                            "type = c\ncold-junction = 23.4\ntemperature = 150\nchannel.2 = over"));
    useList({"127.0.8.1", "127.0.8.2", "127.0.8.3"});
    ui.stopAfterTurns = 6;
    cycle.run();

    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(cycle.activeSlavesText(), "AKTYWNE SLAVE'y: 0, 1, 2, 3, 4, ");
    EXPECT_NEAR(reg(0), 215, kResolution);
    EXPECT_NEAR(reg(1, 7), 315, kResolution);
    EXPECT_NEAR(reg(2), 650, kResolution);
    EXPECT_EQ(reg(2, 15), kNoValue);  // no sensor: never had a value
    EXPECT_NEAR(reg(3), 1500, kResolution);
    EXPECT_EQ(reg(4, 1), kOverRange);
    EXPECT_EQ(reg(5), kNoValue);
    EXPECT_EQ(store->measurement.slaveRecords[2].recordText2, "L2 slave 2");
    EXPECT_EQ(count("IdTCPClient1Connected"), 6u);
    EXPECT_TRUE(has("Rek. 2 " + store->measurement.slaveRecords[2].recordText));
}

TEST_F(SimulatorTest, FaultyControllersDoNotStopThePlant) {
    start(controllerSection("127.0.8.11", 0, 2, "temperature = 21.5") +
          controllerSection("127.0.8.12", 10, 1, "junk-lines = 3\njunk-mode = per-request") +
          controllerSection("127.0.8.13", 20, 1, "empty-lines = 28") +
          controllerSection("127.0.8.14", 30, 1, "empty-lines = 29") +
          controllerSection("127.0.8.15", 40, 8, "header-count = ?") +
          controllerSection("127.0.8.16", 200, 2) +
          controllerSection("127.0.8.17", 50, 2, "close-after-records = 1\nclose-mid-line = yes") +
          controllerSection("127.0.8.18", 60, 1, "random-bytes = 5000") +
          controllerSection("127.0.8.19", 70, 1, "silent = yes") +
          controllerSection("127.0.8.20", 80, 2, "no-line-end = yes") +
          controllerSection("127.0.8.21", 90, 2, "header = R 21'C;x;") +
          controllerSection("127.0.8.22", 100, 2, "temperature = 30"));
    std::vector<std::string> list;
    for (int i = 11; i <= 22; ++i) list.push_back("127.0.8." + std::to_string(i));
    useList(list);
    settings.readDelay = "300";
    ui.stopAfterTurns = 2 * 12 + 1;  // two passes, then the first controller again
    cycle.run();

    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.turns, 25);
    EXPECT_EQ(ui.stopColour, UiColour::Black);
    const std::string& active = cycle.activeSlavesText();
    for (const char* slaves :
         {"0, 1, ", "10, ", "20, ", "40, 41, 42, 43, 44, 45, 46, 47, ", "50, ", "100, 101, "}) {
        EXPECT_NE(active.find(slaves), std::string::npos) << slaves << " in " << active;
    }
    // Announced and not delivered: no value, whatever was read before.
    for (int slave : {48, 54, 51}) EXPECT_EQ(reg(slave), kNoValue) << slave;
    EXPECT_EQ(active.find("200"), std::string::npos);  // outside the tables: not listed
    EXPECT_TRUE(hasLineStarting("Rek. 200 V1900"));
    for (const char* problem :
         {"Problem z komunikacja 2", "Problem z komunikacja 4", "Problem z komunikacja 6"}) {
        EXPECT_TRUE(has(problem)) << problem;
    }
    // Polled again after the pass with the failures had ended: a live value again.
    EXPECT_NEAR(reg(0), 215, kResolution);
}

TEST_F(SimulatorTest, UnreachableAddressDroppedForOnePass) {
    start(controllerSection("127.0.8.31", 0, 1) + controllerSection("127.0.8.33", 1, 1));
    useList({"127.0.8.31", "127.0.8.32", "127.0.8.33"});  // nothing at 127.0.8.32: refused
    ui.stopAfterTurns = 6;
    cycle.run();

    EXPECT_EQ(count("127.0.8.32  <-- usuń z listy."), 2u);
    EXPECT_EQ(cycle.activeSlavesText(), "AKTYWNE SLAVE'y: 0, 1, ");
    EXPECT_EQ(addresses.items(), listFile);
    EXPECT_NEAR(reg(1), 200, kResolution);
}

}  // namespace
}  // namespace pelvan::test
