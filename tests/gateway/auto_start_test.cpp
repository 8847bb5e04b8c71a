#include "gateway/auto_start.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelvan;

namespace {

struct Outcome {
    AutoStartAction action;
    int atMs;  // time since the window was created
};

// Runs Timer2's ticks (4.5 s, then every 2 s) until the sequence ends, with the Modbus
// client indicator given as a function of time.
Outcome runSequence(const std::function<bool(int ms)>& clientAt) {
    AutoStart autoStart;
    int now = kAutoStartFirstIntervalMs;
    for (int tick = 0; tick < 100; ++tick) {
        const AutoStartAction action = autoStart.tick(clientAt(now));
        if (action == AutoStartAction::EnterServiceMode || action == AutoStartAction::StartCycle)
            return {action, now};
        now += kAutoStartIntervalMs;
    }
    return {AutoStartAction::KeepWaiting, now};
}

}  // namespace

TEST(AutoStart, Timeline) {
    struct Case {
        const char* name;
        std::function<bool(int)> client;
        AutoStartAction action;
        int atMs;
    } cases[] = {
        {"no client ever", [](int) { return false; }, AutoStartAction::EnterServiceMode, 18500},
        {"client from 10 s", [](int ms) { return ms >= 10000; }, AutoStartAction::StartCycle, 12500},
        {"client only between two ticks", [](int ms) { return ms > 8500 && ms < 10500; },
         AutoStartAction::EnterServiceMode, 18500},
        {"client after the last check", [](int ms) { return ms > 16500; }, AutoStartAction::EnterServiceMode, 18500},
        {"client at the last check", [](int ms) { return ms >= 16500; }, AutoStartAction::StartCycle, 18500},
        {"client already at activation", [](int) { return true; }, AutoStartAction::StartCycle, 8500},
    };
    for (const auto& tc : cases) {
        const Outcome outcome = runSequence(tc.client);
        EXPECT_EQ(outcome.action, tc.action) << tc.name;
        EXPECT_EQ(outcome.atMs, tc.atMs) << tc.name;
    }
}

TEST(AutoStart, FirstTickActivatesAndStartsCountingAfresh) {
    AutoStart autoStart;
    autoStart.checks = 7;
    EXPECT_EQ(autoStart.tick(false), AutoStartAction::ActivateServer);
    EXPECT_EQ(autoStart.step, AutoStartStep::Waiting);
    EXPECT_EQ(autoStart.checks, 0);
}
