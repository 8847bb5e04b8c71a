// The TCP server with plain handlers: order of events, many clients, slow readers,
// deactivation, bind failures, and the options of each connection.
#include "net/descriptor_limit.h"
#include "support/loopback_peer.h"
#include "net/tcp_server.h"
#include "net/unique_fd.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

// The tests that look at the system's side of sockets and limits are Linux's.
#ifndef _WIN32
#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/this_process.h"
#endif

namespace pelvan {
namespace {

using test::LoopbackPeer;
using test::RawClient;
using test::waitFor;

// What every connection saw, in order, and on which thread.
struct Journal {
    std::mutex mutex;
    std::map<int, std::vector<std::string>> events;  // per connection
    std::map<int, std::thread::id> threads;
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::atomic<size_t> receivedBytes{0};

    void note(int id, std::string event) {
        std::lock_guard lock(mutex);
        events[id].push_back(std::move(event));
        if (threads.count(id) == 0)
            threads[id] = std::this_thread::get_id();
        else if (threads[id] != std::this_thread::get_id())
            events[id].push_back("OTHER THREAD");
    }
    std::vector<std::string> of(int id) {
        std::lock_guard lock(mutex);
        return events[id];
    }
};

// Replies `repeat` copies of every byte; a '!' makes it fail.
class RecordingConnection : public TcpConnection {
public:
    RecordingConnection(Journal& journal, int repeat)
        : journal_(journal), id_(journal.connects++), repeat_(repeat) {
        journal_.note(id_, "connect");
    }
    void execute(std::string_view received, std::string& reply) override {
        journal_.note(id_, "data:" + std::string(received));
        journal_.receivedBytes += received.size();
        if (received.find('!') != std::string_view::npos) throw std::runtime_error("bad request");
        for (char ch : received) reply.append(static_cast<size_t>(repeat_), ch);
    }
    void disconnected() override {
        journal_.note(id_, "disconnect");
        ++journal_.disconnects;
    }

private:
    Journal& journal_;
    int id_;
    int repeat_;
};

class TcpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setActive(true);
        ASSERT_TRUE(server.active());
        port = server.boundPort();
        ASSERT_NE(port, 0);
    }
    // Sends `text` and expects its echo.
    static void roundTrip(RawClient& client, const std::string& text) {
        ASSERT_TRUE(client.sendAll(text));
        EXPECT_EQ(client.receive(text.size()), text);
    }

    Journal journal;
    std::atomic<int> repeat{1};
    TcpServer server{
        [this](const IpAddress&) { return std::make_unique<RecordingConnection>(journal, repeat); }};
    uint16_t port = 0;
};

TEST_F(TcpServerTest, HandlersOfAConnectionRunInOrderOffTheCallingThread) {
    {
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        roundTrip(client,
                  "first request of a hundred bytes..................................................");
        roundTrip(client, "second");
    }
    ASSERT_TRUE(waitFor([&] { return journal.disconnects == 1; }));
    EXPECT_EQ(journal.of(0),
              (std::vector<std::string>{
                  "connect",
                  "data:first request of a hundred bytes..................................................",
                  "data:second", "disconnect"}));
    std::lock_guard lock(journal.mutex);
    EXPECT_NE(journal.threads[0], std::this_thread::get_id());
}

TEST_F(TcpServerTest, ManyClientsAreServedAtOnce) {
    constexpr int kClients = 40;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->connected());
    }
    // Every client has a request outstanding before any reply is read.
    for (int i = 0; i < kClients; ++i) ASSERT_TRUE(clients[i]->sendAll("client " + std::to_string(i)));
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(clients[i]->receive(7 + std::to_string(i).size()), "client " + std::to_string(i));
    clients.clear();
    EXPECT_TRUE(waitFor([&] { return journal.disconnects == kClients; }));
}

#ifndef _WIN32
// The largest send buffer the kernel gives one TCP socket ("tcp_wmem").
size_t maxSocketBuffer(const std::string& name) {
    std::ifstream in("/proc/sys/net/ipv4/" + name);
    size_t low = 0, initial = 0, high = 0;
    in >> low >> initial >> high;
    return high;
}

TEST_F(TcpServerTest, AClientThatStopsReadingHoldsUpNobodyElse) {
    repeat = 4;  // replies outgrow requests, as Modbus reads do
    constexpr int kSmallReceiveBuffer = 16 * 1024;
    RawClient stalled(port, "127.0.0.1", kSmallReceiveBuffer);
    RawClient other(port);
    ASSERT_TRUE(stalled.connected() && other.connected());
    ::fcntl(stalled.fd(), F_SETFL, O_NONBLOCK);

    // Send without reading until the server stops taking requests and our send blocks.
    std::string sent;
    const std::string block(4096, 'x');
    int counter = 0;
    const bool blocked = waitFor(
        [&] {
            for (;;) {
                std::string chunk = block;
                for (size_t i = 0; i < chunk.size(); i += 64)
                    chunk[i] = static_cast<char>('a' + counter++ % 26);
                const ssize_t n = ::send(stalled.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno != EAGAIN) return false;
                    pollfd p{stalled.fd(), POLLOUT, 0};
                    return ::poll(&p, 1, 200) == 0;  // still full after a pause: the server no longer reads
                }
                sent.append(chunk, 0, static_cast<size_t>(n));
            }
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(blocked) << "the server kept reading a client that takes no replies";
    // What the server took is bounded by its reply buffer (64 KiB and one receive's replies)
    // and the socket buffers between it and us (with room to spare), far below what we sent.
    constexpr size_t kReplyBufferBound = 2 * 64 * 1024;
    const size_t bound = kReplyBufferBound + 2 * maxSocketBuffer("tcp_wmem") + 2 * kSmallReceiveBuffer;
    EXPECT_LE(repeat * journal.receivedBytes, bound) << "sent " << sent.size();

    // Meanwhile another client is served.
    ASSERT_TRUE(other.sendAll("ok"));
    EXPECT_EQ(other.receive(8), "ooookkkk");

    // Once the stalled client reads, every reply arrives, in order.
    ::fcntl(stalled.fd(), F_SETFL, 0);
    std::string expected;
    for (char ch : sent) expected.append(4, ch);
    std::string got;
    while (got.size() < expected.size()) {
        auto part = stalled.receive(std::min<size_t>(65536, expected.size() - got.size()));
        ASSERT_TRUE(part.has_value()) << got.size() << " of " << expected.size();
        got += *part;
    }
    EXPECT_TRUE(got == expected);
}

#endif

TEST_F(TcpServerTest, DeactivationClosesEveryConnectionAndEndsTheThread) {
    RawClient a(port);
    RawClient b(port);
    roundTrip(a, "a");
    roundTrip(b, "b");
    server.setActive(false);
    EXPECT_FALSE(server.active());
    EXPECT_EQ(server.boundPort(), 0);
    // The disconnect handlers have run by the time deactivation returns.
    EXPECT_EQ(journal.disconnects, 2);
    EXPECT_TRUE(a.waitClosed());
    EXPECT_TRUE(b.waitClosed());
    EXPECT_FALSE(RawClient(port).connected());

    server.setActive(true);
    RawClient c(server.boundPort());
    roundTrip(c, "again");
}

// The factory is the admission: it sees each client's address before any byte is read, and a
// client it refuses is closed without a byte read.
TEST(TcpServerAdmission, TheFactorySeesEachClientsAddressAndMayRefuseIt) {
    Journal journal;
    std::mutex mutex;
    std::vector<std::string> seen;
    TcpServer server([&](const IpAddress& peer) -> std::unique_ptr<TcpConnection> {
        const std::lock_guard lock(mutex);
        seen.push_back(ipAddressText(peer));
        if (peer.bytes[3] == 3) return nullptr;  // 127.0.0.3
        return std::make_unique<RecordingConnection>(journal, 1);
    });
    server.setActive(true);
    RawClient refused(server.boundPort(), "127.0.0.1", 0, "127.0.0.3");
    ASSERT_TRUE(refused.connected());
    refused.sendAll("never read");
    EXPECT_TRUE(refused.waitClosed());
    RawClient admitted(server.boundPort(), "127.0.0.1", 0, "127.0.0.2");
    ASSERT_TRUE(admitted.sendAll("read"));
    EXPECT_EQ(admitted.receive(4), "read");
    const std::lock_guard lock(mutex);
    // IPv4 clients, IPv4 addresses, also where the listener is dual-stack.
    EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.3", "127.0.0.2"}));
    EXPECT_EQ(journal.connects, 1);
    EXPECT_EQ(journal.receivedBytes, 4u);
}

TEST_F(TcpServerTest, ClientsBeyondTheBoundAreClosedAtOnceAndNeverSeen) {
    constexpr size_t kMaxClients = 4;
    constexpr int kClients = 10;
    server.setActive(false);
    server.setMaxClients(kMaxClients);
    server.setActive(true);
    port = server.boundPort();
    ::testing::internal::CaptureStderr();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->connected()) << i;
    }
    // Accepted in the order they connected: the first four are served, the others closed.
    for (size_t i = 0; i < kMaxClients; ++i) roundTrip(*clients[i], "served " + std::to_string(i));
    for (size_t i = kMaxClients; i < kClients; ++i) EXPECT_TRUE(clients[i]->waitClosed()) << i;
    // The first refusal is said at once (it was before the last one was closed); the others
    // wait for the next line, a minute later.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Pelvan: serwer na porcie " + std::to_string(port) +
                        " nie przyjął połączeń: 1, bo obsługuje najwyżej 4 klientów naraz; zamknij zbędne "
                        "połączenia klientów.\n");
    EXPECT_EQ(journal.connects, 4);
    EXPECT_EQ(journal.disconnects, 0);

    // A served client leaves: its place goes to the next one.
    clients[1].reset();
    ASSERT_TRUE(waitFor([&] { return journal.disconnects == 1; }));
    RawClient next(port);
    roundTrip(next, "now served");
    EXPECT_EQ(journal.connects, 5);
    RawClient beyond(port);
    EXPECT_TRUE(beyond.waitClosed());
    roundTrip(*clients[0], "still served");
}

TEST(ServedClientLimit, TheDescriptorLimitLessTheReserveAndNeverTooFew) {
    struct Case {
        uint64_t descriptors;
        size_t served;
    };
    const Case cases[] = {
        {0, kMinServedClients},
        {kDescriptorReserve, kMinServedClients},
        {kDescriptorReserve + kMinServedClients - 1, kMinServedClients},
        {kDescriptorReserve + kMinServedClients, kMinServedClients},
        {kDescriptorReserve + kMinServedClients + 1, kMinServedClients + 1},
        {256, 192},
        {1024, 960},
        {1048576, 1048512},
        {UINT64_MAX, static_cast<size_t>(UINT64_MAX - kDescriptorReserve)},
    };
    for (const Case& c : cases) EXPECT_EQ(servedClientLimit(c.descriptors), c.served) << c.descriptors;
}

#ifndef _WIN32
TEST(DescriptorLimit, RaisedToTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(descriptorLimit(), lowered.rlim_cur);

    const uint64_t raised = raiseDescriptorLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(raised, after.rlim_cur);
    EXPECT_EQ(descriptorLimit(), after.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    if (before.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(after.rlim_cur, before.rlim_max);
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
}

// Out of descriptors, the listener rests instead of spinning on a connection it cannot take;
// once descriptors are free again it listens again, and that connection is served.
TEST_F(TcpServerTest, TheListenerComesBackAfterRunningOutOfDescriptors) {
    const UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(client);
    // Every descriptor below the lowest free one is open: with the limit there, none is left.
    const int lowestFree = ::fcntl(client.get(), F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const bool sent = connected && ::send(client.get(), "x", 1, MSG_NOSIGNAL) == 1;
    // A while in which the server, woken by the connection, finds no descriptor for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int connectsWhileOut = journal.connects;
    ::setrlimit(RLIMIT_NOFILE, &before);

    ASSERT_TRUE(connected);
    ASSERT_TRUE(sent);
    EXPECT_EQ(connectsWhileOut, 0);
    ASSERT_TRUE(waitFor([&] {
        return journal.of(0) == std::vector<std::string>{"connect", "data:x"};
    })) << "the listener did not come back";
    char echo = 0;
    EXPECT_EQ(::recv(client.get(), &echo, 1, 0), 1);
    EXPECT_EQ(echo, 'x');
}

// The server's wait for events fails under it: it closes its connections and its listener,
// says so, reads as inactive, and a new activation serves again.
TEST_F(TcpServerTest, ALoopThatFailsEndsTheServerOutLoud) {
    server.setActive(false);
    const std::set<int> before = test::epollDescriptors();
    server.setActive(true);
    port = server.boundPort();
    const int epoll = test::newEpollDescriptor(before);
    ASSERT_GE(epoll, 0);
    RawClient client(port);
    roundTrip(client, "served");

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(test::breakDescriptor(epoll));
    // The wait under way goes on until this request ends it; the next wait fails.
    ASSERT_TRUE(client.sendAll("x"));
    const bool ended = waitFor([&] { return !server.active(); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the server still reads as active";
    EXPECT_EQ(said, "Pelvan: serwer na porcie " + std::to_string(port) +
                        " przestał działać: czekanie na gniazda nie powiodło się (Invalid argument). "
                        "Połączenia klientów zamknięte; włącz serwer ponownie („Active”).\n");
    EXPECT_EQ(server.boundPort(), 0);
    EXPECT_EQ(journal.disconnects, 1);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_FALSE(RawClient(port).connected());

    server.setActive(true);
    ASSERT_TRUE(server.active());
    RawClient again(server.boundPort());
    roundTrip(again, "served again");
    server.setActive(false);
    EXPECT_EQ(journal.disconnects, 2);
}

#endif

TEST_F(TcpServerTest, ActivatingTwiceChangesNothing) {
    RawClient a(port);
    roundTrip(a, "before");
    server.setDefaultPort(1);
    server.setActive(true);
    EXPECT_EQ(server.boundPort(), port);
    roundTrip(a, "after");
    EXPECT_EQ(journal.connects, 1);
}

TEST_F(TcpServerTest, AFailingHandlerEndsOnlyItsConnection) {
    RawClient bad(port);
    RawClient good(port);
    roundTrip(good, "one");
    ASSERT_TRUE(bad.sendAll("!"));
    EXPECT_TRUE(bad.waitClosed());
    EXPECT_TRUE(waitFor([&] { return journal.disconnects == 1; }));
    roundTrip(good, "two");
}

TEST_F(TcpServerTest, IPv6LoopbackClientsAreServed) {
    RawClient client(port, "::1");
    if (!client.connected()) GTEST_SKIP() << "no IPv6 loopback here";
    roundTrip(client, "over IPv6");
}

TEST_F(TcpServerTest, BindFailureNamesTheTakenPort) {
    TcpServer second([](const IpAddress&) { return std::unique_ptr<TcpConnection>(); });
    second.setDefaultPort(port);
    try {
        second.setActive(true);
        FAIL() << "a taken port was bound";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.active());
    EXPECT_EQ(second.boundPort(), 0);
}

TEST(TcpServerBind, APortHeldByAnotherProgramOnLoopback) {
    const LoopbackPeer holder("127.0.0.1", [](test::Socket) {});

    TcpServer server([](const IpAddress&) { return std::unique_ptr<TcpConnection>(); });
    server.setDefaultPort(holder.port());
    EXPECT_THROW(server.setActive(true), std::runtime_error);
    EXPECT_FALSE(server.active());
}

#ifndef _WIN32
// The server's own descriptor of the connection whose client side is at `clientPort`.
int serverSideOf(uint16_t serverPort, uint16_t clientPort) {
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        auto portOf = [](const sockaddr_storage& a) {
            return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                                 : reinterpret_cast<const sockaddr_in&>(a).sin_port);
        };
        if (portOf(local) == serverPort && portOf(peer) == clientPort) found = fd;
    }
    if (dir) ::closedir(dir);
    return found;
}

TEST_F(TcpServerTest, EveryConnectionHasKeepAlive) {
    RawClient client(port);
    roundTrip(client, "x");
    const int fd = serverSideOf(port, client.localPort());
    ASSERT_GE(fd, 0);
    auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        ::getsockopt(fd, level, name, &value, &size);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 6);
}
#endif

}  // namespace
}  // namespace pelvan
