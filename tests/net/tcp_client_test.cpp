#include "support/loopback_peer.h"
#include "net/socket_calls.h"
#include "net/tcp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelvan {
namespace {

using test::LoopbackPeer;
using test::readUntil;
using test::sendAll;
using test::waitForClose;

constexpr int kGenerousMs = 10000;

// A client aimed at `peer`, with generous time-outs unless a test sets its own.
void aim(TcpClient& client, const std::string& address, uint16_t port) {
    client.Host = address;
    client.Port = port;
    client.ConnectTimeout = kGenerousMs;
    client.ReadTimeout = kGenerousMs;
}

// Answers the request "START\r\n\r\n" with `reply`, then waits for the client to close.
LoopbackPeer::Script answer(std::string reply) {
    return [reply](test::Socket fd) {
        if (readUntil(fd, "\r\n\r\n").empty()) return;
        sendAll(fd, reply);
        waitForClose(fd);
    };
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const TcpClientError& e) {
        return e.what();
    }
    return "(no error)";
}

// A name service standing in for the system's: a table of names, a count of the lookups, and
// a hold that keeps each answer back until released, at most kHoldLimit (a slow lookup).
// Shared with the lookup threads, which may outlive the test's client.
struct NameService {
    static constexpr std::chrono::seconds kHoldLimit{3};

    std::map<std::string, std::string> names;  // filled before the first lookup
    std::atomic<int> lookups{0};
    std::atomic<int> answered{0};
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;

    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        released.notify_all();
    }
    std::string answer(const std::string& host) {
        ++lookups;
        {
            std::unique_lock lock(mutex);
            released.wait_for(lock, kHoldLimit, [this] { return !held; });
        }
        const auto found = names.find(host);
        ++answered;
        return found == names.end() ? "" : found->second;
    }
};

TcpClient::Resolver resolverOf(const std::shared_ptr<NameService>& service) {
    return [service](const std::string& host) { return service->answer(host); };
}

TEST(TcpClient, RequestBytesEventsAndOrderlyClose) {
    std::promise<std::string> received;
    LoopbackPeer peer("127.0.1.1", [&](test::Socket fd) {
        received.set_value(readUntil(fd, "\r\n\r\n"));
        sendAll(fd, "R21'C;5;\r\n");
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    std::vector<std::string> events;
    client.OnStatus = [&](const std::string& text) { events.push_back("status " + text); };
    client.OnConnected = [&] { events.push_back("connected"); };
    client.OnDisconnected = [&] { events.push_back("disconnected"); };

    EXPECT_FALSE(client.Connected());
    client.Connect();
    EXPECT_TRUE(client.Connected());
    ASSERT_EQ(events.back(), "connected");
    EXPECT_EQ(events.front(), "status Resolving hostname 127.0.1.1.");

    client.WriteLn("START\r\n");
    EXPECT_EQ(received.get_future().get(), "START\r\n\r\n");
    EXPECT_EQ(client.ReadLnWait(29), "R21'C;5;");

    events.clear();
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(events,
              (std::vector<std::string>{"status Disconnecting.", "disconnected", "status Disconnected."}));
    EXPECT_TRUE(peer.waitForConnections(1));

    events.clear();
    client.Disconnect();  // nothing open: no events
    EXPECT_TRUE(events.empty());
}

TEST(TcpClient, HostNameIsResolvedBySystem) {
    // localhost is one of the loopback addresses, of either family.
    const std::string address = TcpClient::resolveBySystem("localhost");
    ASSERT_TRUE(address == "127.0.0.1" || address == "::1") << address;
    EXPECT_EQ(TcpClient::resolveBySystem("no-such-host.invalid"), "");
    LoopbackPeer peer(address, answer("R00\r\n"));
    TcpClient client;
    aim(client, "localhost", peer.port());
    client.Connect();
    client.WriteLn("START\r\n");
    EXPECT_EQ(client.ReadLnWait(29), "R00");
}

TEST(TcpClient, ConnectsAndReadsOverIpv6) {
    LoopbackPeer peer("::1", answer("R00\r\n"));
    TcpClient client;
    aim(client, "::1", peer.port());
    std::vector<std::string> statuses;
    client.OnStatus = [&](const std::string& text) { statuses.push_back(text); };
    client.Connect();
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Resolving hostname ::1.", "Connecting to ::1.", "Connected."}));
    client.WriteLn("START\r\n");
    EXPECT_EQ(client.ReadLnWait(29), "R00");
}

TEST(TcpClient, ConnectFailuresRaise) {
    test::RefusingAddress refusing("127.0.1.2");
    TcpClient client;
    int connectedEvents = 0;
    client.OnConnected = [&] { ++connectedEvents; };

    aim(client, "127.0.1.2", refusing.port());
    EXPECT_NE(errorOf([&] { client.Connect(); }).find("refused"), std::string::npos);
    EXPECT_FALSE(client.Connected());

    aim(client, "", refusing.port());
    EXPECT_EQ(errorOf([&] { client.Connect(); }), "Host is required.");
    EXPECT_EQ(connectedEvents, 0);
}

TEST(TcpClient, ConnectGivesUpAtItsTimeout) {
    test::SilentAddress silent("127.0.1.3");
    TcpClient client;
    aim(client, "127.0.1.3", silent.port());
    client.ConnectTimeout = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { client.Connect(); }), "Connect timed out.");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, PeerCloseIsSeenWithoutAnError) {
    std::promise<void> closed;
    LoopbackPeer peer("127.0.1.4", [](test::Socket fd) { sendAll(fd, "last\r\n"); });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    int disconnectedEvents = 0;
    client.OnDisconnected = [&] { ++disconnectedEvents; };
    client.Connect();
    ASSERT_TRUE(peer.waitForConnections(1));

    // The unread line keeps the connection usable until it has been taken.
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadLnWait(29), "last");
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(disconnectedEvents, 1);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(disconnectedEvents, 1);
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Not Connected.");
    EXPECT_EQ(errorOf([&] { client.WriteLn("START\r\n"); }), "Not Connected.");
}

// Line framing and trimming: the lines a peer sends, the limit, and what ReadLnWait returns.
struct ReadCase {
    const char* name;
    std::string sent;
    int limit;
    std::vector<std::string> expected;  // lines returned in order; then the error, if any
    std::string error;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadLnWaitCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadLnWaitCases, ReturnsNonEmptyLinesOrFails) {
    const ReadCase& c = GetParam();
    LoopbackPeer peer("127.0.1.5", [&](test::Socket fd) {
        sendAll(fd, c.sent);
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.ReadTimeout = 1000;  // only reached where a case expects the time-out
    client.Connect();
    for (const std::string& line : c.expected) EXPECT_EQ(client.ReadLnWait(c.limit), line);
    if (!c.error.empty()) {
        EXPECT_EQ(errorOf([&] { client.ReadLnWait(c.limit); }), c.error);
    }
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Framing, ReadLnWaitCases,
    testing::Values(
        ReadCase{"CrLfAndLfAlike", "R21'C;5;\r\nR21'C;6;\n", 29, {"R21'C;5;", "R21'C;6;"}, ""},
        ReadCase{"BlanksAndControlsTrimmed", " \t R21 \x01\r\n", 29, {"R21"}, ""},
        ReadCase{"LoneCrIsNoLineEnd", "a\rb\r\n", 29, {"a\rb"}, ""},
        ReadCase{"HighBytesKept", "\xb1\xea \xb3\r\n", 29, {"\xb1\xea \xb3"}, ""},
        ReadCase{"TwentyEightEmptyLinesSkipped", repeated("\r\n", 28) + "R00\r\n", 29, {"R00"}, ""},
        ReadCase{"BlankLinesCountAsEmpty", repeated(" \t\r\n", 28) + "R00\r\n", 29, {"R00"}, ""},
        ReadCase{"TwentyNineEmptyLinesFail",
                 repeated("\r\n", 29) + "R00\r\n",
                 29,
                 {},
                 "Max line read attempts exceeded."},
        ReadCase{"LimitCountsPerRead",
                 repeated("\n", 99) + "a\n" + repeated("\n", 99) + "b\n",
                 100,
                 {"a", "b"},
                 ""},
        ReadCase{"MillionEmptyLines", repeated("\r\n", 1000000), 299, {}, "Max line read attempts exceeded."},
        ReadCase{"LineOfMaximumLength",
                 std::string(16384, 'x') + "\r\nnext\r\n",
                 29,
                 {std::string(16384, 'x'), "next"},
                 ""},
        ReadCase{"LineOneByteTooLong", std::string(16385, 'x') + "\n", 29, {}, "Max line length exceeded."},
        ReadCase{"EndlessLine", std::string(1000000, 'x'), 29, {}, "Max line length exceeded."},
        ReadCase{"PartialLineTimesOut", "R21'C;5", 29, {}, "Read timed out."},
        ReadCase{"NothingTimesOut", "", 29, {}, "Read timed out."}),
    [](const testing::TestParamInfo<ReadCase>& paramInfo) { return paramInfo.param.name; });

TEST(TcpClient, TimeoutBoundsTheWholeLineNotEachByte) {
    LoopbackPeer peer("127.0.1.6", [](test::Socket fd) {
        // One byte every 100 ms: each arrives well within the time-out, the line never does.
        for (int i = 0; i < 30; ++i) {
            if (!sendAll(fd, "x")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sendAll(fd, "\r\n");
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.ReadTimeout = 700;
    client.Connect();
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Read timed out.");
}

TEST(TcpClient, ReadTimeoutOfZeroTakesOnlyWhatHasArrived) {
    std::promise<void> sent;
    LoopbackPeer peer("127.0.1.10", [&](test::Socket fd) {
        sendAll(fd, "ready\r\n");
        sent.set_value();
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.Connect();
    client.ReadTimeout = 0;
    sent.get_future().wait();
    // Loopback has delivered the line by the time the peer's send returned.
    EXPECT_EQ(client.ReadLnWait(29), "ready");
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Read timed out.");
}

TEST(TcpClient, LinesSplitAcrossSegmentsAndManyPerSegment) {
    std::string burst;
    for (int i = 0; i < 200; ++i) burst += "line " + std::to_string(i) + "\r\n";
    LoopbackPeer peer("127.0.1.7", [&](test::Socket fd) {
        sendAll(fd, "R2");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second segment
        sendAll(fd, "1'C;5;\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sendAll(fd, "\n" + burst);
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.Connect();
    EXPECT_EQ(client.ReadLnWait(29), "R21'C;5;");
    for (int i = 0; i < 200; ++i) ASSERT_EQ(client.ReadLnWait(29), "line " + std::to_string(i));
}

TEST(TcpClient, ConnectionLostDuringReadAndWrite) {
    LoopbackPeer peer("127.0.1.8", [](test::Socket fd) {
        readUntil(fd, "\r\n\r\n");
        sendAll(fd, "R21'C;5");  // cut mid-line, then closed
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.Connect();
    client.WriteLn("START\r\n");
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Connection Closed Gracefully.");
    ASSERT_TRUE(peer.waitForConnections(1));
    // Writing into a closed connection fails as an error; the process is not signalled.
    std::string error;
    for (int i = 0; i < 100 && error.empty(); ++i) {
        error = errorOf([&] { client.WriteLn("START\r\n"); });
        if (error == "(no error)") error.clear();
    }
    EXPECT_FALSE(error.empty());
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, ReconnectsAfterDisconnect) {
    LoopbackPeer peer("127.0.1.9", answer("R00\r\nleft over\r\n"));
    TcpClient client;
    aim(client, peer.address(), peer.port());
    for (int turn = 1; turn <= 3; ++turn) {
        client.Connect();
        EXPECT_THROW(client.Connect(), TcpClientError);  // already connected
        client.WriteLn("START\r\n");
        EXPECT_EQ(client.ReadLnWait(29), "R00");  // unread lines are dropped at Disconnect
        client.Disconnect();
        EXPECT_TRUE(peer.waitForConnections(turn));
    }
}

// A controller still sending when the client gives the connection up (a turn that ended on a
// bad reply) is not left blocked in its send: the close with bytes unread resets the
// connection, on both platforms alike, and the controller's send fails at once.
TEST(TcpClient, ADisconnectWithUnreadBytesFreesAPeerStillSending) {
    std::atomic<int> sendResult{-1};  // -1 still sending, 0 failed, 1 all sent
    LoopbackPeer peer("127.0.1.10", [&](test::Socket fd) {
        readUntil(fd, "\r\n\r\n");
        std::string lines;
        for (int i = 0; i < 1000000; ++i) lines += "line\r\n";  // far more than both buffers hold
        sendResult = sendAll(fd, lines) ? 1 : 0;
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.Connect();
    client.WriteLn("START\r\n");
    EXPECT_EQ(client.ReadLnWait(29), "line");
    client.Disconnect();
    EXPECT_TRUE(peer.waitForConnections(1, std::chrono::seconds(3)));
    EXPECT_EQ(sendResult.load(), 0);
}

// --- Waiting: OnIdle, the read deadline, re-entry and Abort ---

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time-out of the waits measured below; long enough for a steady rhythm of OnIdle calls.
constexpr int kWaitMs = 1000;
// How late a wait may end past its time-out on a loaded machine or under a sanitizer.
constexpr milliseconds kLateness{250};
// Longest median gap between two OnIdle calls accepted (the interval plus scheduling noise).
constexpr milliseconds kMedianGapLimit{60};

// Records the OnIdle calls of one operation and how long it ran.
struct IdleRecord {
    std::vector<Clock::time_point> calls;
    Clock::time_point start;
    Clock::duration elapsed{};

    void attach(TcpClient& client) {
        client.OnIdle = [this] { calls.push_back(Clock::now()); };
    }
    // Runs the operation from a clean record; the error it raised.
    std::string timed(const std::function<void()>& operation) {
        calls.clear();
        start = Clock::now();
        const std::string error = errorOf(operation);
        elapsed = Clock::now() - start;
        return error;
    }
    // At least one call per interval but two over `waitMs`, and a median gap near the
    // interval; the first call counts from the start.
    void expectPaced(int waitMs) const {
        EXPECT_GE(static_cast<int>(calls.size()), waitMs / TcpClient::kIdleIntervalMs - 2);
        if (calls.empty()) return;
        std::vector<Clock::duration> gaps{calls.front() - start};
        for (size_t i = 1; i < calls.size(); ++i) gaps.push_back(calls[i] - calls[i - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        EXPECT_LE(gaps[gaps.size() / 2], kMedianGapLimit);
    }
    void expectEndedAtTimeout(int waitMs) const {
        EXPECT_GE(elapsed, milliseconds(waitMs));
        EXPECT_LE(elapsed, milliseconds(waitMs) + kLateness);
    }
};

// One kind of wait: sets up its peer and the client, runs the waiting operation through
// `record.timed` and cleans up; the error the operation raised.
struct WaitCase {
    const char* name;
    const char* error;
    std::string (*run)(TcpClient& client, IdleRecord& record);
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// A ReadLnWait from a peer at `address` that runs `script`; the error it ended with.
std::string readFrom(const std::string& address, LoopbackPeer::Script script, TcpClient& client,
                     IdleRecord& record) {
    LoopbackPeer peer(address, std::move(script));
    aim(client, peer.address(), peer.port());
    client.ReadTimeout = kWaitMs;
    client.Connect();
    const std::string error = record.timed([&] { client.ReadLnWait(29); });
    client.Disconnect();
    return error;
}

std::string readFromSilentPeer(TcpClient& client, IdleRecord& record) {
    return readFrom("127.0.2.1", waitForClose, client, record);
}

std::string readFromTricklingPeer(TcpClient& client, IdleRecord& record) {
    // A byte every 10 ms: every poll ends early with data, the line never completes.
    return readFrom(
        "127.0.2.2",
        [](test::Socket fd) {
            while (sendAll(fd, "x")) std::this_thread::sleep_for(milliseconds(10));
        },
        client, record);
}

std::string connectToSilentAddress(TcpClient& client, IdleRecord& record) {
    test::SilentAddress silent("127.0.2.3");
    aim(client, "127.0.2.3", silent.port());
    client.ConnectTimeout = kWaitMs;
    return record.timed([&] { client.Connect(); });
}

// Far more 64 KB chunks than the socket buffers of a loopback connection hold.
constexpr int kMaxFillChunks = 4096;

std::string writeToPeerThatNeverReads(TcpClient& client, IdleRecord& record) {
    std::promise<void> done;
    std::shared_future<void> doneFuture = done.get_future().share();
    LoopbackPeer peer("127.0.2.4", [doneFuture](test::Socket) { doneFuture.wait(); });
    aim(client, peer.address(), peer.port());
    client.Connect();
    // Without a write delay, lines go in until the socket buffers of both ends are full.
    client.ReadTimeout = 0;
    const std::string chunk(64 * 1024, 'x');
    std::string filled;
    for (int i = 0; i < kMaxFillChunks && filled.empty(); ++i) {
        filled = errorOf([&] { client.WriteLn(chunk); });
        if (filled == "(no error)") filled.clear();
    }
    EXPECT_EQ(filled, "Write timed out.");
    client.ReadTimeout = kWaitMs;
    const std::string error = record.timed([&] { client.WriteLn("START"); });
    done.set_value();
    client.Disconnect();
    return error;
}

std::string connectToSlowName(TcpClient& client, IdleRecord& record) {
    auto service = std::make_shared<NameService>();
    service->hold();
    client.resolver = resolverOf(service);
    aim(client, "slow.test", 502);
    client.ConnectTimeout = kWaitMs;
    const std::string error = record.timed([&] { client.Connect(); });
    service->release();
    return error;
}

class IdleWhileWaiting : public testing::TestWithParam<WaitCase> {};

TEST_P(IdleWhileWaiting, CalledEveryIntervalUntilTheTimeout) {
    TcpClient client;
    IdleRecord record;
    record.attach(client);
    EXPECT_EQ(GetParam().run(client, record), GetParam().error);
    record.expectEndedAtTimeout(kWaitMs);
    record.expectPaced(kWaitMs);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, IdleWhileWaiting,
    testing::Values(WaitCase{"SilentRead", "Read timed out.", readFromSilentPeer},
                    WaitCase{"TrickledRead", "Read timed out.", readFromTricklingPeer},
                    WaitCase{"SilentConnect", "Connect timed out.", connectToSilentAddress},
                    WaitCase{"SlowLookup", "Connect timed out.", connectToSlowName},
                    WaitCase{"FullSendBuffer", "Write timed out.", writeToPeerThatNeverReads}),
    [](const testing::TestParamInfo<WaitCase>& paramInfo) { return paramInfo.param.name; });

TEST(TcpClient, IdleIsNotCalledWhenNothingWaits) {
    std::promise<void> sent;
    LoopbackPeer peer("127.0.2.5", [&](test::Socket fd) {
        sendAll(fd, "one\r\n\r\ntwo\r\n");
        sent.set_value();
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    int calls = 0;
    client.OnIdle = [&] { ++calls; };
    client.Connect();
    sent.get_future().wait();
    calls = 0;

    // Lines already received, a send the buffer takes at once, a read that may not wait.
    EXPECT_EQ(client.ReadLnWait(29), "one");
    EXPECT_EQ(client.ReadLnWait(29), "two");
    client.WriteLn("START\r\n");
    client.ReadTimeout = 0;
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Read timed out.");
    EXPECT_EQ(calls, 0);
}

TEST(TcpClient, EmptyLinesDoNotStretchTheReadPastItsTimeout) {
    // An empty line every 0.9 s: each comes within a read delay of 1 s, no real line ever does.
    LoopbackPeer peer("127.0.2.6", [](test::Socket fd) {
        if (readUntil(fd, "go\r\n").empty()) return;
        PollEntry closed{};
        closed.fd = fd;
        closed.events = POLLIN;
        while (pollSockets(&closed, 1, 900) == 0) sendAll(fd, "\r\n");
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.ReadTimeout = kWaitMs;
    client.Connect();
    IdleRecord record;
    client.WriteLn("go");
    EXPECT_EQ(record.timed([&] { client.ReadLnWait(29); }), "Read timed out.");
    record.expectEndedAtTimeout(kWaitMs);
}

TEST(TcpClient, DisconnectAndConnectDuringAReadFailItAndLeaveTheNewConnectionAlone) {
    LoopbackPeer first("127.0.3.1", waitForClose);
    LoopbackPeer second("127.0.3.2", [](test::Socket fd) {
        sendAll(fd, "from second\r\n");
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, first.address(), first.port());
    client.Connect();
    int idleCalls = 0;
    std::string connectError = "(not called)";
    client.OnIdle = [&] {
        if (++idleCalls > 1) return;
        // What a manual disconnect and a manual connect do while the cycle reads.
        client.Disconnect();
        client.Host = second.address();
        client.Port = second.port();
        connectError = errorOf([&] { client.Connect(); });
    };
    const auto start = Clock::now();
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Connection lost.");
    EXPECT_LT(Clock::now() - start, milliseconds(kGenerousMs / 2));
    EXPECT_EQ(connectError, "(no error)");
    EXPECT_TRUE(first.waitForConnections(1));

    // The line of the second peer was left for the next read.
    client.OnIdle = nullptr;
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadLnWait(29), "from second");
}

TEST(TcpClient, OperationsCalledDuringAWaitFailAtOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LoopbackPeer peer("127.0.3.3", [released](test::Socket fd) {
        released.wait();
        sendAll(fd, "late\r\n");
        waitForClose(fd);
    });
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.Connect();
    std::vector<std::string> errors;
    bool connectedInside = false;
    client.OnIdle = [&] {
        if (!errors.empty()) return;
        errors.push_back(errorOf([&] { client.Connect(); }));
        errors.push_back(errorOf([&] { client.WriteLn("START"); }));
        errors.push_back(errorOf([&] { client.ReadLnWait(29); }));
        connectedInside = client.Connected();
        release.set_value();
    };
    // The read waiting meanwhile goes on undisturbed and gets its line.
    EXPECT_EQ(client.ReadLnWait(29), "late");
    EXPECT_EQ(errors, std::vector<std::string>(3, "Operation in progress."));
    EXPECT_TRUE(connectedInside);
}

// Abort from inside OnIdle ends each kind of wait at once: no OnIdle call after the one that
// aborted, and the operation fails as a lost connection.
struct AbortRecord {
    int idleCalls = 0;
    Clock::time_point abortedAt;
    std::vector<std::string> events;

    // OnIdle aborts at its call `abortAt`; `before` runs in the calls before it.
    void attach(TcpClient& client, int abortAt, std::function<void()> before = nullptr) {
        client.OnIdle = [this, &client, abortAt, before] {
            if (++idleCalls < abortAt) {
                if (before) before();
            } else if (idleCalls == abortAt) {
                abortedAt = Clock::now();
                client.Abort();
            }
        };
        client.OnConnected = [this] { events.push_back("connected"); };
        client.OnDisconnected = [this] { events.push_back("disconnected"); };
    }
    void expectEndedAtOnce(int abortAt) const {
        EXPECT_EQ(idleCalls, abortAt);
        EXPECT_LT(Clock::now() - abortedAt, milliseconds(TcpClient::kIdleIntervalMs));
    }
};

TEST(TcpClient, AbortEndsAConnect) {
    test::SilentAddress silent("127.0.3.4");
    TcpClient client;
    aim(client, "127.0.3.4", silent.port());
    AbortRecord record;
    std::string nestedConnect;
    record.attach(client, 2, [&] { nestedConnect = errorOf([&] { client.Connect(); }); });
    EXPECT_EQ(errorOf([&] { client.Connect(); }), "Connection lost.");
    record.expectEndedAtOnce(2);
    EXPECT_EQ(nestedConnect, "Operation in progress.");
    EXPECT_TRUE(record.events.empty());
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, AbortEndsAReadAndClosesTheConnection) {
    LoopbackPeer peer("127.0.3.5", waitForClose);
    TcpClient client;
    aim(client, peer.address(), peer.port());
    client.Connect();
    AbortRecord record;
    record.attach(client, 1);
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Connection lost.");
    record.expectEndedAtOnce(1);
    EXPECT_EQ(record.events, std::vector<std::string>{"disconnected"});
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(peer.waitForConnections(1));
    EXPECT_EQ(errorOf([&] { client.ReadLnWait(29); }), "Not Connected.");
}

TEST(TcpClient, AbortWithNothingWaitingOnlyDisconnects) {
    LoopbackPeer peer("127.0.3.6", answer("R00\r\n"));
    TcpClient client;
    aim(client, peer.address(), peer.port());
    std::vector<std::string> events;
    client.OnDisconnected = [&] { events.push_back("disconnected"); };
    client.Abort();  // nothing open: nothing happens
    EXPECT_TRUE(events.empty());

    client.Connect();
    client.Abort();
    EXPECT_EQ(events, std::vector<std::string>{"disconnected"});
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(peer.waitForConnections(1));

    // Nothing of the abort remains for the next connection.
    client.Connect();
    client.WriteLn("START\r\n");
    EXPECT_EQ(client.ReadLnWait(29), "R00");
}

// --- Name lookups ---

// Where a host text leads: which names reach the resolver, and what Connect makes of them.
struct NameCase {
    const char* name;
    std::string host;
    std::string resolvesTo;  // the stand-in's answer for host; "" when it knows no such name
    std::string connectsTo;  // the address connected to; "" when Connect fails
    std::string error;
    int lookups;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class HostTexts : public testing::TestWithParam<NameCase> {};

TEST_P(HostTexts, OnlyNamesAreLookedUp) {
    const NameCase& c = GetParam();
    const auto greet = [](test::Socket fd) {
        sendAll(fd, "hello\r\n");
        waitForClose(fd);
    };
    LoopbackPeer v4("127.0.4.1", greet);
    LoopbackPeer v6("::1", greet);
    auto service = std::make_shared<NameService>();
    if (!c.resolvesTo.empty()) service->names[c.host] = c.resolvesTo;
    TcpClient client;
    client.resolver = resolverOf(service);
    aim(client, c.host, c.connectsTo == "::1" ? v6.port() : v4.port());
    std::vector<std::string> statuses;
    client.OnStatus = [&](const std::string& text) { statuses.push_back(text); };

    if (c.error.empty()) {
        client.Connect();
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(statuses[1], "Connecting to " + c.connectsTo + ".");
        EXPECT_EQ(client.ReadLnWait(29), "hello");
    } else {
        EXPECT_EQ(errorOf([&] { client.Connect(); }), c.error);
    }
    EXPECT_EQ(service->lookups.load(), c.lookups);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostTexts,
    testing::Values(NameCase{"NumericIpv4", "127.0.4.1", "", "127.0.4.1", "", 0},
                    NameCase{"NumericIpv6", "::1", "", "::1", "", 0},
                    NameCase{"NumericIpv6LongForm", "0:0:0:0:0:0:0:1", "", "::1", "", 0},
                    NameCase{"NameOfIpv4", "controller.test", "127.0.4.1", "127.0.4.1", "", 1},
                    NameCase{"NameOfIpv6", "controller6.test", "::1", "::1", "", 1},
                    NameCase{"UnknownName", "unknown.test", "", "", "Cannot resolve host unknown.test.", 1},
                    NameCase{"AnswerNotAnAddress", "odd.test", "somewhere", "",
                             "Cannot resolve host odd.test.", 1}),
    [](const testing::TestParamInfo<NameCase>& paramInfo) { return paramInfo.param.name; });

TEST(TcpClient, SlowLookupFailsAtTheConnectTimeoutAndIsNotStartedTwice) {
    constexpr int kConnectTimeoutMs = 300;
    LoopbackPeer peer("127.0.4.2", answer("R00\r\n"));
    auto service = std::make_shared<NameService>();
    service->names["slow.test"] = "127.0.4.2";
    service->hold();
    TcpClient client;
    client.resolver = resolverOf(service);
    aim(client, "slow.test", peer.port());
    client.ConnectTimeout = kConnectTimeoutMs;
    IdleRecord record;
    record.attach(client);

    // Each connect gives up at its time-out; the second one waits for the first one's lookup.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(record.timed([&] { client.Connect(); }), "Connect timed out.");
        record.expectEndedAtTimeout(kConnectTimeoutMs);
        record.expectPaced(kConnectTimeoutMs);
    }
    EXPECT_EQ(service->lookups.load(), 1);

    // Once the answer is in, the next connect takes it.
    service->release();
    client.ConnectTimeout = kGenerousMs;
    client.Connect();
    EXPECT_EQ(service->lookups.load(), 1);
    client.WriteLn("START\r\n");
    EXPECT_EQ(client.ReadLnWait(29), "R00");
    client.Disconnect();

    // A taken answer is not used again: the next connect looks the name up afresh.
    client.Connect();
    EXPECT_EQ(service->lookups.load(), 2);
}

TEST(TcpClient, AbortAbandonsALookupThatOutlivesTheClient) {
    auto service = std::make_shared<NameService>();
    service->names["slow.test"] = "127.0.4.3";
    service->hold();
    {
        TcpClient client;
        client.resolver = resolverOf(service);
        aim(client, "slow.test", 502);
        AbortRecord record;
        record.attach(client, 1);
        EXPECT_EQ(errorOf([&] { client.Connect(); }), "Connection lost.");
        record.expectEndedAtOnce(1);
        EXPECT_EQ(service->answered.load(), 0);
    }
    // The lookup finishes after the client is gone, touching nothing of it.
    service->release();
    test::waitFor([&] { return service->answered.load() != 0; });
    EXPECT_EQ(service->answered.load(), 1);
}

}  // namespace
}  // namespace pelvan
