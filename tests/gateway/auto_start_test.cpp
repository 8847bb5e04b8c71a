#include "gateway/auto_start.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelvan;

namespace {

struct Outcome {
    AutoStartAction action;
    int atMs;  // time since the window was created
};

// What the server shows at a tick: whether a client is connected, and how many connections it
// has accepted so far.
struct Clients {
    bool connected;
    unsigned connects;
};

// A client connected from `from` ms to `to` ms after the start.
std::function<Clients(int)> connectedBetween(int from, int to) {
    return [=](int ms) { return Clients{ms >= from && ms < to, ms >= from ? 1u : 0u}; };
}

// A client that connects every `periodMs` from `from` on, reads, and closes a few ms later:
// never connected at a tick.
std::function<Clients(int)> perRead(int from, int periodMs) {
    return [=](int ms) { return Clients{false, ms >= from ? unsigned((ms - from) / periodMs + 1) : 0u}; };
}

// Runs Timer2's ticks (4.5 s, then every 2 s) until the sequence ends, with the Modbus
// clients given as a function of time.
Outcome runSequence(const std::function<Clients(int ms)>& clientsAt) {
    AutoStart autoStart;
    int now = kAutoStartFirstIntervalMs;
    for (int tick = 0; tick < 100; ++tick) {
        const Clients clients = clientsAt(now);
        const AutoStartAction action = autoStart.tick(clients.connected, clients.connects);
        if (action == AutoStartAction::EnterServiceMode || action == AutoStartAction::StartCycle)
            return {action, now};
        now += kAutoStartIntervalMs;
    }
    return {AutoStartAction::KeepWaiting, now};
}

}  // namespace

TEST(AutoStart, Timeline) {
    constexpr int kForever = 1 << 30;
    struct Case {
        const char* name;
        std::function<Clients(int)> clients;
        AutoStartAction action;
        int atMs;
    } cases[] = {
        {"no client ever",
         [](int) {
             return Clients{false, 0};
         },
         AutoStartAction::EnterServiceMode, 18500},
        {"client from 10 s", connectedBetween(10000, kForever), AutoStartAction::StartCycle, 12500},
        {"client only between two ticks", connectedBetween(9000, 10000), AutoStartAction::StartCycle, 12500},
        {"client per read, every 0.5 s", perRead(6000, 500), AutoStartAction::StartCycle, 8500},
        {"client per read from the last check", perRead(16000, 500), AutoStartAction::StartCycle, 18500},
        {"client after the last check", connectedBetween(16600, kForever), AutoStartAction::EnterServiceMode,
         18500},
        {"client at the last check", connectedBetween(16500, kForever), AutoStartAction::StartCycle, 18500},
        {"client already at activation", connectedBetween(0, kForever), AutoStartAction::StartCycle, 8500},
    };
    for (const auto& tc : cases) {
        const Outcome outcome = runSequence(tc.clients);
        EXPECT_EQ(outcome.action, tc.action) << tc.name;
        EXPECT_EQ(outcome.atMs, tc.atMs) << tc.name;
    }
}

TEST(AutoStart, FirstTickActivatesAndStartsCountingAfresh) {
    AutoStart autoStart;
    autoStart.checks = 7;
    EXPECT_EQ(autoStart.tick(false, 0), AutoStartAction::ActivateServer);
    EXPECT_EQ(autoStart.step, AutoStartStep::Waiting);
    EXPECT_EQ(autoStart.checks, 0);
}
