#include "loopback_peer.h"
#include "tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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
    return [reply](int fd) {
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

TEST(TcpClient, RequestBytesEventsAndOrderlyClose) {
    std::promise<std::string> received;
    LoopbackPeer peer("127.0.1.1", [&](int fd) {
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
    EXPECT_EQ(events, (std::vector<std::string>{"status Disconnecting.", "disconnected",
                                                "status Disconnected."}));
    EXPECT_TRUE(peer.waitForConnections(1));

    events.clear();
    client.Disconnect();  // nothing open: no events
    EXPECT_TRUE(events.empty());
}

TEST(TcpClient, HostNameIsResolved) {
    LoopbackPeer peer("127.0.0.1", answer("R00\r\n"));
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
    EXPECT_EQ(statuses, (std::vector<std::string>{"Resolving hostname ::1.", "Connecting to ::1.",
                                                  "Connected."}));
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
    LoopbackPeer peer("127.0.1.4", [](int fd) { sendAll(fd, "last\r\n"); });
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
    LoopbackPeer peer("127.0.1.5", [&](int fd) {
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
        ReadCase{"TwentyNineEmptyLinesFail", repeated("\r\n", 29) + "R00\r\n", 29, {},
                 "Max line read attempts exceeded."},
        ReadCase{"LimitCountsPerRead", repeated("\n", 99) + "a\n" + repeated("\n", 99) + "b\n",
                 100, {"a", "b"}, ""},
        ReadCase{"MillionEmptyLines", repeated("\r\n", 1000000), 299, {},
                 "Max line read attempts exceeded."},
        ReadCase{"LineOfMaximumLength", std::string(16384, 'x') + "\r\nnext\r\n", 29,
                 {std::string(16384, 'x'), "next"}, ""},
        ReadCase{"LineOneByteTooLong", std::string(16385, 'x') + "\n", 29, {},
                 "Max line length exceeded."},
        ReadCase{"EndlessLine", std::string(1000000, 'x'), 29, {}, "Max line length exceeded."},
        ReadCase{"PartialLineTimesOut", "R21'C;5", 29, {}, "Read timed out."},
        ReadCase{"NothingTimesOut", "", 29, {}, "Read timed out."}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(TcpClient, TimeoutBoundsTheWholeLineNotEachByte) {
    LoopbackPeer peer("127.0.1.6", [](int fd) {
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
    LoopbackPeer peer("127.0.1.10", [&](int fd) {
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
    LoopbackPeer peer("127.0.1.7", [&](int fd) {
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
    LoopbackPeer peer("127.0.1.8", [](int fd) {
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

}  // namespace
}  // namespace pelvan
