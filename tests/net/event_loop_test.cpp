// The event loop: timers in the order they are due, the wake-up from other threads, socket
// readiness and its end, and a wait that fails said out loud.
#include "net/event_loop.h"
#include "net/socket_calls.h"
#include "net/tcp_server_socket.h"
#include "net/unique_fd.h"
#include "support/test_socket.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "support/this_process.h"
#endif

namespace pelvan {
namespace {

using namespace std::chrono_literals;
using test::RawClient;
using test::waitFor;
using Clock = EventLoop::Clock;

// Both ends of a loopback TCP connection: ours (non-blocking, accepted) and the client's.
struct SocketPair {
    UniqueFd listener = openListener(0);
    RawClient client{localPort(listener.get())};
    UniqueFd ours;

    SocketPair() {
        waitFor([&] { return (ours = acceptConnection(listener.get())).valid(); });
    }
};

TEST(EventLoop, TimersRunWhenDueInOrderAndCancelledOnesNever) {
    EventLoop loop;
    struct Fired {
        std::string name;
        Clock::duration late;  // after the time it was due
    };
    std::vector<Fired> fired;
    auto timer = [&](const std::string& name, Clock::duration after) {
        const Clock::time_point due = Clock::now() + after;
        return loop.addTimer(after, [&fired, &loop, name, due] {
            fired.push_back({name, Clock::now() - due});
            if (name == "last") loop.stop();
        });
    };
    timer("last", 60ms);
    timer("third", 40ms);
    const EventLoop::TimerId cancelled = timer("cancelled", 20ms);
    timer("first", 10ms);
    timer("second", 10ms);  // due just after "first", added after it
    loop.cancelTimer(cancelled);
    loop.cancelTimer(cancelled);  // a second time: nothing

    const Clock::time_point start = Clock::now();
    loop.run();
    EXPECT_GE(Clock::now() - start, 60ms);
    ASSERT_EQ(fired.size(), 4u);
    const char* order[] = {"first", "second", "third", "last"};
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_EQ(fired[i].name, order[i]);
        EXPECT_GE(fired[i].late, Clock::duration::zero()) << fired[i].name << " ran early";
    }
}

// Posted from several threads at once while the loop waits without a timer or a socket: every
// task runs, on the loop's thread, in the order each thread posted it; and so does a task
// posted before the loop runs.
TEST(EventLoop, PostWakesTheWaitFromAnyThread) {
    EventLoop loop;
    std::thread::id loopThread;
    bool earlyRan = false;
    loop.post([&] { earlyRan = true; });

    constexpr int kPosters = 4;
    constexpr int kTasks = 100;
    std::vector<std::vector<int>> seen(kPosters);  // touched by the loop's thread only
    std::atomic<int> done{0};
    bool offThread = false;
    std::thread runner([&] {
        loopThread = std::this_thread::get_id();
        loop.run();
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i) {
                // One task at a time, the loop idle between them: each post must wake it.
                if (p == 0) waitFor([&] { return done == i; });
                loop.post([&, p, i] {
                    if (std::this_thread::get_id() != loopThread) offThread = true;
                    seen[p].push_back(i);
                    if (p == 0) ++done;
                });
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    loop.post([&] { loop.stop(); });
    runner.join();

    EXPECT_TRUE(earlyRan);
    EXPECT_FALSE(offThread);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kTasks)) << p;
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[p][i], i) << p;
    }
}

TEST(EventLoop, ASocketIsHandedWhatItIsReadyForUntilItsWatchEnds) {
    SocketPair pair;
    ASSERT_TRUE(pair.client.connected() && pair.ours);
    EventLoop loop;
    std::vector<std::string> journal;
    const UniqueFd::Handle ours = pair.ours.get();
    ASSERT_TRUE(loop.watch(ours, kWantRead, [&](unsigned readiness) {
        if (readiness & kReadable) {
            char buffer[16];
            const long got = receiveBytes(ours, buffer, sizeof buffer);
            journal.push_back("read " + std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0));
            loop.setInterest(ours, kWantWrite);
        } else if (readiness & kWritable) {
            journal.push_back("writable");
            loop.unwatch(ours);
            loop.addTimer(50ms, [&] { loop.stop(); });  // time for a stray call to show
        }
    }));
    ASSERT_TRUE(pair.client.sendAll("hello"));
    loop.run();
    EXPECT_EQ(journal, (std::vector<std::string>{"read hello", "writable"}));
}

// Two sockets ready in the same round, each handler ending the other's watch: the readiness
// found for an ended watch is never handed on, so exactly one handler runs.
TEST(EventLoop, AWatchEndedDuringARoundGetsNoStaleReadiness) {
    SocketPair a, b;
    ASSERT_TRUE(a.ours && b.ours);
    ASSERT_TRUE(a.client.sendAll("a") && b.client.sendAll("b"));
    // Both have arrived before the first wait.
    ASSERT_TRUE(waitFor([&] {
        char byte;
        return receiveBytes(a.ours.get(), &byte, 1, true) == 1 &&
               receiveBytes(b.ours.get(), &byte, 1, true) == 1;
    }));
    EventLoop loop;
    int calls = 0;
    auto endBoth = [&](unsigned) {
        ++calls;
        loop.unwatch(a.ours.get());
        loop.unwatch(b.ours.get());
        loop.stop();
    };
    ASSERT_TRUE(loop.watch(a.ours.get(), kWantRead, endBoth));
    ASSERT_TRUE(loop.watch(b.ours.get(), kWantRead, endBoth));
    loop.run();
    EXPECT_EQ(calls, 1);
}

#ifndef _WIN32
TEST(EventLoop, AWaitThatFailsEndsRunWithTheReason) {
    const std::set<int> before = test::epollDescriptors();
    EventLoop loop;
    const int epoll = test::newEpollDescriptor(before);
    ASSERT_GE(epoll, 0);
    ASSERT_TRUE(test::breakDescriptor(epoll));
    try {
        loop.run();
        FAIL() << "run() returned after its wait failed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "czekanie na gniazda nie powiodło się (Invalid argument)");
    }
}
#endif

}  // namespace
}  // namespace pelvan
