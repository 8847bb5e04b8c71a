// "Stop active" and "Active" pressed again and again while 16 clients read with the Modbus
// dumps logged: each stop returns, closes every connection (each logging its disconnect)
// and leaves no server thread behind; each start serves every client again.
#include "store/measurement.h"
#include "modbus/modbus_dump.h"
#include "modbus/modbus_server.h"
#include "support/test_socket.h"
#include "support/this_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pelvan {
namespace {

using test::kPatience;
using test::RawClient;
using test::threadCount;
using test::waitFor;

constexpr int kClients = 16;
constexpr int kRounds = 8;
constexpr int kAnswersPerRound = 20;  // per client, before the next stop
constexpr int kRegisters = 19;        // channels and the three maximum registers

// The rounds as the clients see them: a new generation is a new activation.
class Rounds {
public:
    void start(uint16_t port) {
        std::lock_guard lock(mutex_);
        port_ = port;
        ++generation_;
        changed_.notify_all();
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    // Waits for a generation after `seen`; false once finished.
    bool next(int& seen, uint16_t& port) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || generation_ > seen; });
        if (finished_) return false;
        seen = generation_;
        port = port_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int generation_ = 0;
    uint16_t port_ = 0;
    bool finished_ = false;
};

struct ClientCounts {
    std::atomic<int> answers{0};
    std::atomic<int> ended{0};        // connections that ended, one per round expected
    std::atomic<int> refused{0};      // connections that could not be made during a round
    std::atomic<int> leftHanging{0};  // a request unanswered on a connection still open
    std::atomic<int> badResponses{0};
};

// One client: in each round one connection, reading until the server ends it.
void readUntilStopped(int index, Rounds& rounds, ClientCounts& counts) {
    int seen = 0;
    uint16_t port = 0;
    while (rounds.next(seen, port)) {
        RawClient client(port);
        if (!client.connected()) {
            ++counts.refused;
            ++counts.ended;
            continue;
        }
        for (uint16_t t = 0;; ++t) {
            const uint8_t unit = static_cast<uint8_t>(index * 8);
            if (!client.sendAll(test::modbusRequest(t, 0, 6, unit, 3, 0, kRegisters))) break;
            const auto response = client.receiveResponse();
            if (!response) {
                if (!client.waitClosed()) ++counts.leftHanging;
                break;
            }
            if (response->size() != 9 + 2 * kRegisters || (*response)[0] != static_cast<char>(t >> 8) ||
                (*response)[1] != static_cast<char>(t & 0xFF))
                ++counts.badResponses;
            ++counts.answers;
        }
        ++counts.ended;
    }
}

// The clients' threads: however the test ends, a failed assertion included, they are told to
// finish and joined.
struct ClientThreads {
    Rounds& rounds;
    std::vector<std::thread> threads;

    void finishAndJoin() {
        rounds.finish();
        for (auto& t : threads) t.join();
        threads.clear();
    }
    ~ClientThreads() { finishAndJoin(); }
};

// Runs `action`; a deadlock fails the test and ends the process instead of hanging it.
void withinPatience(const char* what, const std::function<void()>& action) {
    auto done = std::async(std::launch::async, action);
    if (done.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return: deadlock";
        std::fprintf(stderr, "%s did not return within %lld ms\n", what,
                     static_cast<long long>(kPatience.count()));
        std::_Exit(1);
    }
    done.get();
}

TEST(ServerToggle, StopAndStartWhileClientsReadWithDumpsLogged) {
    auto store = std::make_unique<MeasurementStore>();
    EventLog log;
    ModbusFlags flags;
    flags.logTraffic = true;
    flags.logConnections = true;
    ModbusServer server(*store, log, flags);

    Rounds rounds;
    std::array<ClientCounts, kClients> counts;
    ClientThreads clients{rounds, {}};
    for (int i = 0; i < kClients; ++i)
        clients.threads.emplace_back(readUntilStopped, i, std::ref(rounds), std::ref(counts[i]));
    const int baseline = threadCount();

    std::string portText = "0";
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        withinPatience("activate", [&] { server.activate(portText); });
        ASSERT_TRUE(server.active());
        portText = std::to_string(server.port());  // the same port again, as a site would
        std::array<int, kClients> answersBefore;
        for (int i = 0; i < kClients; ++i) answersBefore[i] = counts[i].answers;
        rounds.start(server.port());

        // Every client served, while the log is taken in batches as the window does.
        bool dumped = false;
        ASSERT_TRUE(waitFor([&] {
            const auto lines = log.snapshot();
            dumped = dumped || std::find(lines.begin(), lines.end(), kRequestDumpEnd) != lines.end();
            log.clear();
            return std::all_of(counts.begin(), counts.end(), [&](const ClientCounts& c) {
                return c.answers >= answersBefore[&c - counts.data()] + kAnswersPerRound;
            });
        })) << "a client was not served";
        EXPECT_TRUE(dumped) << "no request dump logged";

        withinPatience("deactivate", [&] { server.deactivate(); });
        EXPECT_FALSE(server.active());
        const auto lines = log.snapshot();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kDisconnectLine), kClients)
            << "a connection was not closed at the stop";
        EXPECT_EQ(flags.clientCount, 0);
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(counts.begin(), counts.end(),
                               [&](const ClientCounts& c) { return c.ended == round; });
        })) << "a client's connection stayed open after the stop";
        EXPECT_TRUE(waitFor([&] { return threadCount() == baseline; }))
            << threadCount() << " threads, " << baseline << " before the first start";
        log.clear();
    }
    clients.finishAndJoin();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(counts[i].refused, 0) << "client " << i;
        EXPECT_EQ(counts[i].leftHanging, 0) << "client " << i;
        EXPECT_EQ(counts[i].badResponses, 0) << "client " << i;
    }
}

}  // namespace
}  // namespace pelvan
