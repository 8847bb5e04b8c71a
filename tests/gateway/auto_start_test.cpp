#include "gateway/auto_start.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace pelvan;

namespace {

constexpr int kForever = 1 << 30;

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

std::function<Clients(int)> noClient() {
    return [](int) { return Clients{false, 0}; };
}

// A plant start as the window drives the sequence: Timer2's ticks (4.5 s, then every 2 s, until
// it is stopped), the refresh tick every 100 ms that retries the port, and an operator who acts
// once at `operatorAtMs` (clicks or changes something; "Zatrzymaj.." when `pressesStop`).
struct Start {
    std::function<Clients(int ms)> clients;
    int portFreeFromMs = 0;  // before this the port cannot be bound
    std::optional<int> operatorAtMs = std::nullopt;
    bool pressesStop = false;
};

struct Outcome {
    std::optional<int> serviceModeAtMs;  // when the service mode opened by itself
    std::optional<int> pollingAtMs;      // when the unattended polling started
    std::optional<int> listeningAtMs;    // when the server came to listen
    int bindAttempts = 0;
    int bindFailuresSaid = 0;
};

Outcome run(const Start& start, int untilMs = 120000) {
    AutoStart autoStart;
    Outcome outcome;
    const AutoStart::Clock::time_point t0{};
    bool listening = false;
    bool timerOn = true;
    int nextTickMs = kAutoStartFirstIntervalMs;
    const auto tryBind = [&](int ms) {
        ++outcome.bindAttempts;
        if (ms >= start.portFreeFromMs) {
            listening = true;
            outcome.listeningAtMs = ms;
            autoStart.endBindRetry();
        } else if (autoStart.bindFailed(t0 + std::chrono::milliseconds(ms))) {
            ++outcome.bindFailuresSaid;
        }
    };
    for (int ms = 0; ms <= untilMs && !outcome.pollingAtMs; ms += 100) {
        if (start.operatorAtMs == ms) {
            if (start.pressesStop) {
                autoStart.operatorTookOver();
                timerOn = false;
            } else if (autoStart.operatorActed()) {
                timerOn = false;
            }
        }
        if (autoStart.bindRetryDue(t0 + std::chrono::milliseconds(ms))) tryBind(ms);
        if (!timerOn || ms != nextTickMs) continue;
        nextTickMs += kAutoStartIntervalMs;
        const Clients clients = listening ? start.clients(ms) : Clients{false, 0};
        switch (autoStart.tick(clients.connected, clients.connects)) {
            case AutoStartAction::ActivateServer: tryBind(ms); break;
            case AutoStartAction::OpenServiceMode: outcome.serviceModeAtMs = ms; break;
            case AutoStartAction::StartCycle:
                outcome.pollingAtMs = ms;
                timerOn = false;
                break;
            case AutoStartAction::Nothing: timerOn = false; break;
            case AutoStartAction::KeepWaiting: break;
        }
    }
    return outcome;
}

}  // namespace

// When the unattended polling starts, and whether the service mode opened first, for clients
// that come in time, late, per read, or never, and for operators who take over.
TEST(AutoStart, Timeline) {
    const std::optional<int> never;
    struct Case {
        const char* name;
        Start start;
        std::optional<int> serviceModeAtMs, pollingAtMs;
    } cases[] = {
        {"no client ever", {.clients = noClient()}, 18500, never},
        {"client from 10 s", {.clients = connectedBetween(10000, kForever)}, never, 12500},
        {"client only between two ticks", {.clients = connectedBetween(9000, 10000)}, never, 12500},
        {"client per read, every 0.5 s", {.clients = perRead(6000, 500)}, never, 8500},
        {"client per read from the last check", {.clients = perRead(16000, 500)}, never, 18500},
        {"client at the last check", {.clients = connectedBetween(16500, kForever)}, never, 18500},
        {"client already at activation", {.clients = connectedBetween(0, kForever)}, never, 8500},
        // The service mode opens at 18.5 s; the checks go on every 2 s.
        {"client after the last check", {.clients = connectedBetween(16600, kForever)}, 18500, 22500},
        {"client 25 s after the start", {.clients = connectedBetween(25000, kForever)}, 18500, 28500},
        {"client 60 s after the start, per read", {.clients = perRead(60000, 1000)}, 18500, 62500},
        {"operator looks at the window only after the client came",
         {.clients = connectedBetween(25000, kForever), .operatorAtMs = 30000},
         18500,
         28500},
        {"operator presses Zatrzymaj.. first, client late",
         {.clients = connectedBetween(25000, kForever), .operatorAtMs = 3000, .pressesStop = true},
         never,
         never},
        {"operator changes a field in the service mode, client late",
         {.clients = connectedBetween(25000, kForever), .operatorAtMs = 20000},
         18500,
         never},
        {"operator acts between the late client's check and the start",
         {.clients = connectedBetween(25000, kForever), .operatorAtMs = 27000},
         18500,
         never},
        // The compact window offers nothing but "Zatrzymaj..": what else reaches the form then
        // is no operator's decision.
        {"a change before the service mode",
         {.clients = connectedBetween(10000, kForever), .operatorAtMs = 9000},
         never,
         12500},
    };
    for (const auto& tc : cases) {
        const Outcome outcome = run(tc.start);
        EXPECT_EQ(outcome.serviceModeAtMs, tc.serviceModeAtMs) << tc.name;
        EXPECT_EQ(outcome.pollingAtMs, tc.pollingAtMs) << tc.name;
    }
}

// A port that another program holds at the activation is tried every 5 s until it binds, the
// failure said once; a client that comes once it listens starts polling, however late.
TEST(AutoStart, BusyPortIsRetriedUntilItBinds) {
    struct Case {
        const char* name;
        int portFreeFromMs;
        int listeningAtMs, bindAttempts;
        std::optional<int> serviceModeAtMs, pollingAtMs;
    } cases[] = {
        {"free at once", 0, 4500, 1, std::nullopt, 8500},
        {"held for 8 s", 8000, 9500, 2, std::nullopt, 12500},
        {"held for 10 s", 10000, 14500, 3, std::nullopt, 16500},
        {"held for 30 s", 30000, 34500, 7, 18500, 36500},
    };
    for (const auto& tc : cases) {
        // The client tries from the start and gets in once the port listens.
        const Outcome outcome =
            run({.clients = connectedBetween(0, kForever), .portFreeFromMs = tc.portFreeFromMs});
        EXPECT_EQ(outcome.listeningAtMs, tc.listeningAtMs) << tc.name;
        EXPECT_EQ(outcome.bindAttempts, tc.bindAttempts) << tc.name;
        EXPECT_EQ(outcome.bindFailuresSaid, tc.bindAttempts > 1 ? 1 : 0) << tc.name;
        EXPECT_EQ(outcome.serviceModeAtMs, tc.serviceModeAtMs) << tc.name;
        EXPECT_EQ(outcome.pollingAtMs, tc.pollingAtMs) << tc.name;
    }
}

// "Stop active" ends the retries; a later failure of the auto-start's activation is said again.
TEST(AutoStart, StopActiveEndsTheRetries) {
    AutoStart autoStart;
    const AutoStart::Clock::time_point t0{};
    EXPECT_TRUE(autoStart.bindFailed(t0));
    EXPECT_FALSE(autoStart.bindRetryDue(t0 + std::chrono::milliseconds(kPortRetryMs - 1)));
    EXPECT_TRUE(autoStart.bindRetryDue(t0 + std::chrono::milliseconds(kPortRetryMs)));
    EXPECT_FALSE(autoStart.bindFailed(t0 + std::chrono::milliseconds(kPortRetryMs)));
    autoStart.endBindRetry();
    EXPECT_FALSE(autoStart.bindRetryDue(t0 + std::chrono::hours(1)));
    EXPECT_TRUE(autoStart.bindFailed(t0));
}

TEST(AutoStart, FirstTickActivatesAndStartsCountingAfresh) {
    AutoStart autoStart;
    autoStart.checks = 7;
    EXPECT_EQ(autoStart.tick(false, 0), AutoStartAction::ActivateServer);
    EXPECT_EQ(autoStart.step, AutoStartStep::Waiting);
    EXPECT_EQ(autoStart.checks, 0);
}
