// How fresh a slave's values are, as every reader of the store gets them: a reading older than
// the bound serves the no-value sentinel with no maximum, whatever else happened, and the state
// says why a slave has no value.
#include "store/measurement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace pelvan {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs the store on a clock the test moves by hand, so a reading ages without any sleeping. Slave
// values go in through read(), and what readers would get comes back through readUnit().
class FreshnessTest : public testing::Test {
protected:
    FreshnessTest() {
        // The lambda reads the member at each call, so every later change of `now` is seen by the
        // store at once.
        store->clock = [this] { return now; };
        // Running is noted first because a stopped polling would make readUnit report
        // PollingStopped in place of the slave's own state.
        store->notePolling({PollingState::Running, 0, 0, 0, 0});
    }
    // One reading of slave s: all its channels get the same value, then updateRegisters publishes
    // them and stamps the reading with the current `now`. Writing valueTenths alone would publish
    // nothing.
    void read(int s, int16_t tenths) {
        for (int16_t& v : store->measurement.valueTenths[s]) v = tenths;
        store->updateRegisters(s);
    }

    // Declared before the store, so it is set first and the store is made a moment later on the
    // real clock.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
};

TEST_F(FreshnessTest, AReadingOlderThanTheBoundServesNoValueUntilTheNextReading) {
    read(7, 215);
    now += kFreshnessBound;  // exactly the bound: still live
    UnitRegisters unit = store->readUnit(7);
    EXPECT_EQ(unit.state, SlaveState::Live);
    EXPECT_EQ(unit.cells[15], 215);
    EXPECT_EQ(unit.maxTenths, 215);
    // The bound is 60 s and still belongs to the live side.
    EXPECT_EQ(unit.ageSeconds, 60);

    // At 60.001 s the state turns, yet the age still reads 60, since it counts whole seconds. Age
    // alone therefore cannot tell Live from TooOld at the border.
    now += milliseconds(1);
    unit = store->readUnit(7);
    EXPECT_EQ(unit.state, SlaveState::TooOld);
    for (int16_t cell : unit.cells) EXPECT_EQ(cell, kNoValue);
    EXPECT_EQ(unit.maxTenths, kInitialMaxTenths);
    EXPECT_EQ(unit.maxChannel, kInitialMaxChannel);
    EXPECT_EQ(unit.ageSeconds, 60);

    // A republication is no reading: the values stay too old.
    store->publishAllSlaves();
    // The 215 was still in valueTenths and went out again, but the time of the reading did not
    // move.
    EXPECT_EQ(store->readUnit(7).cells[0], kNoValue);

    read(7, 230);
    unit = store->readUnit(7);
    EXPECT_EQ(unit.state, SlaveState::Live);
    EXPECT_EQ(unit.cells[0], 230);
    EXPECT_EQ(unit.ageSeconds, 0);
}

// Each way a slave loses its value, and the state it then reads; polling stopped overrides.
TEST_F(FreshnessTest, TheStateSaysWhyASlaveHasNoValue) {
    // `act` is applied to slave 3 after a reading of 215. `hasValue` tells whether that 215 must
    // still be served.
    struct Case {
        const char* name;
        std::function<void(MeasurementStore&)> act;
        SlaveState state;
        bool hasValue;
    };
    const Case cases[] = {
        {"never reported", [](MeasurementStore&) {}, SlaveState::NotReported, false},
        {"its controller failed",
         [](MeasurementStore& st) { st.clearSlave(3, SlaveCause::ControllerFailed); },
         SlaveState::ControllerFailed, false},
        {"no longer named", [](MeasurementStore& st) { st.clearSlave(3, SlaveCause::NotReported); },
         SlaveState::NotReported, false},
        {"read this pass", [](MeasurementStore& st) { st.publishAllSlaves(); }, SlaveState::Live, true},
        {"not read in the pass",
         [](MeasurementStore& st) {
             // The first pass publishes 215 and empties the working row; the second finds nothing
             // there and so takes the value away.
             st.publishAllSlaves();
             st.publishAllSlaves();
         },
         SlaveState::NotReported, false},
        {"failed, then a pass without it",
         [](MeasurementStore& st) {
             // The passes that follow bring nothing for the slave, and they must not turn the
             // failure into a plain NotReported.
             st.clearSlave(3, SlaveCause::ControllerFailed);
             st.publishAllSlaves();
             st.publishAllSlaves();
         },
         SlaveState::ControllerFailed, false},
        {"absent at a removal",
         [](MeasurementStore& st) {
             st.measurement.slavePresent[3] = 0;
             st.resetAbsentSlaves();
         },
         SlaveState::NotReported, false},
        {"polling stopped",
         [](MeasurementStore& st) {
             // Only the state changes here: the 215 is fresh and stays readable.
             st.notePolling({PollingState::Stopped, 0, 0, 0, 0});
         },
         SlaveState::PollingStopped, true},
        {"polling ended on an error",
         [](MeasurementStore& st) {
             st.notePolling({PollingState::EndedOnError, 0, 0, 0, 0});
         },
         SlaveState::PollingStopped, true},
        {"polling resting",
         [](MeasurementStore& st) {
             // A rest between passes counts as polling that goes on, so the slave stays Live.
             st.notePolling({PollingState::Resting, 0, 0, 0, 0});
         },
         SlaveState::Live, true},
    };
    for (const Case& c : cases) {
        // A new store for each case keeps one case's cause from reaching the next; the clock and
        // the Running state have to be set again with it.
        store = std::make_unique<MeasurementStore>();
        store->clock = [this] { return now; };
        store->notePolling({PollingState::Running, 0, 0, 0, 0});
        // Compared as a std::string, because == on the two char pointers would compare addresses.
        if (std::string(c.name) != "never reported") read(3, 215);
        c.act(*store);
        const UnitRegisters unit = store->readUnit(3);
        EXPECT_EQ(unit.state, c.state) << c.name;
        EXPECT_EQ(unit.cells[0], c.hasValue ? 215 : kNoValue) << c.name;
    }
}

TEST_F(FreshnessTest, TheReporterAndThePollingAreReadWhole) {
    read(3, 215);
    // 65535 is the largest unsigned 16-bit number and must come back unclipped.
    store->noteReporter(3, {2, 7, 65535, 4});
    const Reporter reporter = store->readUnit(3).reporter;
    EXPECT_EQ(reporter.position, 2);
    EXPECT_EQ(reporter.lastFailure, 7);
    EXPECT_EQ(reporter.answeredTurns, 65535);
    EXPECT_EQ(reporter.failedTurns, 4);
    // Slave 4 had no reporter noted, so its position stays 0.
    EXPECT_EQ(store->readUnit(4).reporter.position, 0);

    store->notePolling({PollingState::Resting, 12, 65535, 3, 1});
    const PollingSummary polling = store->polling();
    EXPECT_EQ(polling.state, PollingState::Resting);
    EXPECT_EQ(polling.passes, 12);
    EXPECT_EQ(polling.lastPassTenths, 65535);
    EXPECT_EQ(polling.addresses, 3);
    EXPECT_EQ(polling.answered, 1);

    now += seconds(1);  // past the store's making, on the clock's own
    // Taken as the base, so the test need not know the exact start. The step past the store's
    // making matters: with truncation toward zero, -0.001 s would count as 0 and 2.999 s as 2, a
    // difference of 2 instead of 3.
    const int64_t started = store->secondsSinceStart();
    now += seconds(3);
    EXPECT_EQ(store->secondsSinceStart(), started + 3);
}

}  // namespace
}  // namespace pelvan
