// The Modbus server with a clients file: raw clients bound to their own loopback addresses stand
// for the plant's hosts (127.0.0.1 the SCADA server that writes masks, 127.0.0.2 a historian
// that only reads, 127.0.0.3 a host the file does not name).
#include "base/errors.h"
#include "modbus/modbus_server.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pelvan {
namespace {

using test::bytes;
using test::modbusFrame;
using test::modbusRequest;
using test::RawClient;
using test::waitFor;

// Runs a real server on loopback and checks who may connect, read and write under the rules of a
// clients file. The fixture writes the file, hands its path to the server and activates it; each
// client then binds to a source address, which decides the rule that applies to it. Rules are
// taken from the file at activation, so a test that changes them must deactivate, write and
// activate again. Results are read from the answers, the store, the log, the flags and the
// server's snapshot of its clients.
constexpr const char* kScada = "127.0.0.1";
constexpr const char* kHistorian = "127.0.0.2";
constexpr const char* kStranger = "127.0.0.3";

class ClientAccessTest : public ::testing::Test {
protected:
    // The file and its path must be in place before activation, which is when the rules are read.
    // A line without "zapis" grants reading only.
    void SetUp() override {
        writeRules("# the plant's clients\n127.0.0.1 zapis\n127.0.0.2\n");
        server.setClientsFile(clientsPath);
        activate();
    }
    // Changes only the file; a server that is already active goes on with the rules it has.
    void writeRules(const std::string& text) const { test::writeBytes(scratch / "PelvanKlienci.txt", text); }
    // Port "0" lets the system choose a free one, so the real port must be fetched again after
    // every activation, before any client connects.
    void activate() {
        server.activate("0");
        ASSERT_TRUE(server.active());
        port = server.port();
    }
    // A client the rules refuse also passes this check: its TCP connection is made first and then
    // closed by the server.
    std::unique_ptr<RawClient> client(const char* source) const {
        auto c = std::make_unique<RawClient>(port, "127.0.0.1", 0, source);
        EXPECT_TRUE(c->connected()) << source;
        return c;
    }
    size_t linesWith(const std::string& text) const {
        const auto lines = log.snapshot();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    test::ScratchDirectory scratch{"clients"};
    const std::string clientsPath = (scratch / "PelvanKlienci.txt").string();
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    EventLog log;
    ModbusFlags flags;
    // Declared after the store, log and flags it is given, so it is destroyed before them.
    ModbusServer server{*store, log, flags};
    uint16_t port = 0;
};

// A read of unit 3's mask register and its answer.
const std::string kReadMask = modbusRequest(1, 0, 6, 3, 3, 18, 1);
// Register 18 is the unit's mask, and 0xFFFF means no channel is excluded, as in a new store.
const std::string kMaskAnswer = bytes({0, 1, 0, 0, 0, 5, 3, 3, 2, 0xFF, 0xFF});
// The two writes of unit 3's mask: function 6, and function 16 of one register.
const std::string kWrite6 = modbusRequest(2, 0, 6, 3, 6, 18, 0x0003);
// The value 0x000C differs from the 0x0003 of function 6, so the mask shows which of the two
// writes took effect.
const std::string kWrite16 = modbusFrame(3, 3, bytes({16, 0, 18, 0, 1, 2, 0x00, 0x0C}));

TEST_F(ClientAccessTest, OnlyAClientWithZapisWritesTheMasks) {
    auto historian = client(kHistorian);
    ASSERT_TRUE(historian->sendAll(kReadMask));
    EXPECT_EQ(historian->receiveResponse(), kMaskAnswer);
    // Both writes go out in one send and must get two separate answers in order, each with
    // exception code 1 and its own function flagged: 6 as 0x86, 16 as 0x90.
    ASSERT_TRUE(historian->sendAll(kWrite6 + kWrite16));
    EXPECT_EQ(historian->receiveResponse(), bytes({0, 2, 0, 0, 0, 3, 3, 0x86, 0x01}));
    EXPECT_EQ(historian->receiveResponse(), bytes({0, 3, 0, 0, 0, 3, 3, 0x90, 0x01}));
    EXPECT_EQ(store->readUnit(3).maxMask, 0xFFFF) << "a refused write changes nothing";
    ASSERT_TRUE(historian->sendAll(kReadMask));
    EXPECT_EQ(historian->receiveResponse(), kMaskAnswer) << "and the connection serves on";

    auto scada = client(kScada);
    ASSERT_TRUE(scada->sendAll(kWrite6));
    // Function 6 is answered with a copy of the request, so the request itself is the expected
    // answer.
    EXPECT_EQ(scada->receiveResponse(), kWrite6);
    EXPECT_EQ(store->readUnit(3).maxMask, 0x0003);
    ASSERT_TRUE(scada->sendAll(kWrite16));
    EXPECT_EQ(scada->receiveResponse(), bytes({0, 3, 0, 0, 0, 6, 3, 16, 0, 18, 0, 1}));
    EXPECT_EQ(store->readUnit(3).maxMask, 0x000C);
}

TEST_F(ClientAccessTest, AClientNoRuleAdmitsIsClosedAtOnceAndReadsNothing) {
    auto stranger = client(kStranger);
    // The result is ignored because the server may already have closed the connection; either way
    // nothing may reach the store.
    stranger->sendAll(kReadMask + kWrite6);
    EXPECT_TRUE(stranger->waitClosed());
    EXPECT_EQ(store->readUnit(3).maxMask, 0xFFFF);
    EXPECT_EQ(flags.connects.load(), 0u) << "no connect event";
    ASSERT_TRUE(waitFor([&] { return server.clients().refusedCount == 1; }));
    EXPECT_EQ(server.clients().lastRefused, kStranger);

    // Said once in the log, naming the address and the file; the next refusal within the
    // minute is only counted.
    EXPECT_EQ(linesWith("Serwer Modbus odrzucił połączenie klienta 127.0.0.3: żaden wiersz pliku „" +
                        clientsPath + "”"),
              1u);
    EXPECT_TRUE(client(kStranger)->waitClosed());
    // Wait until the second refusal is counted; before that, a single log line would prove
    // nothing.
    ASSERT_TRUE(waitFor([&] { return server.clients().refusedCount == 2; }));
    EXPECT_EQ(linesWith("Serwer Modbus odrzucił"), 1u);
}

TEST_F(ClientAccessTest, TheViewSeesTheRulesAndEachConnectedClientWithItsAccess) {
    auto scada = client(kScada);
    auto historian = client(kHistorian);
    ASSERT_TRUE(waitFor([&] { return server.clients().connected.size() == 2; }));
    // One snapshot is used for all the checks, so they describe the same moment.
    const ModbusClientsSnapshot clients = server.clients();
    ASSERT_EQ(clients.rules.rules.size(), 2u);
    EXPECT_EQ(clients.rules.path, clientsPath);
    EXPECT_EQ(clients.connected[0].address, kScada);
    EXPECT_EQ(clients.connected[0].access, ClientAccess::readWrite);
    EXPECT_EQ(clients.connected[1].address, kHistorian);
    EXPECT_EQ(clients.connected[1].access, ClientAccess::read);
    // Destroying the client closes its connection; the server notices this in its own time, hence
    // the wait.
    scada.reset();
    ASSERT_TRUE(waitFor([&] { return server.clients().connected.size() == 1; }));
    EXPECT_EQ(server.clients().connected[0].address, kHistorian);
}

TEST_F(ClientAccessTest, EachActivationReadsTheFileAnewAndABadLineKeepsTheServerInactive) {
    // Deactivation is needed first, because activating an active server leaves its rules alone.
    server.deactivate();
    writeRules("127.0.0.3 zapis\n");
    activate();
    EXPECT_TRUE(client(kScada)->waitClosed()) << "the old rules are gone";
    auto stranger = client(kStranger);
    ASSERT_TRUE(stranger->sendAll(kWrite6));
    EXPECT_EQ(stranger->receiveResponse(), kWrite6);

    stranger.reset();
    server.deactivate();
    // The empty line counts, so the bad line is number 3 although it is the second rule.
    // "czytanie" is not an accepted word: read access is written as an address alone.
    writeRules("127.0.0.1 zapis\n\n127.0.0.2 czytanie\n");
    try {
        server.activate("0");
        FAIL() << "a bad line was taken";
    } catch (const FileError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(clientsPath), std::string::npos) << message;
        EXPECT_NE(message.find("wiersz 3"), std::string::npos) << message;
        EXPECT_NE(message.find("„czytanie”"), std::string::npos) << message;
    }
    // After a bad line the server does not fall back on the rules of the activation before.
    EXPECT_FALSE(server.active());

    // Without the file, everyone reads and writes, as before the file existed.
    std::filesystem::remove(clientsPath);
    // The path set in SetUp still applies; a file missing there is no error.
    activate();
    auto anyone = client(kStranger);
    ASSERT_TRUE(anyone->sendAll(kWrite6));
    EXPECT_EQ(anyone->receiveResponse(), kWrite6);
}

// Were the file read again here, its bad line would throw. The historian's refused write then
// shows that the first rules are still in force.
TEST_F(ClientAccessTest, AnActiveServerKeepsItsRulesWhenActiveIsPressedAgain) {
    writeRules("this is no rule\n");
    EXPECT_NO_THROW(server.activate("0"));
    auto historian = client(kHistorian);
    ASSERT_TRUE(historian->sendAll(kWrite6));
    EXPECT_EQ(historian->receiveResponse(), bytes({0, 2, 0, 0, 0, 3, 3, 0x86, 0x01}));
}

TEST_F(ClientAccessTest, AnIpv6ClientMatchesIpv6Rules) {
    server.deactivate();
    writeRules("127.0.0.0/8\n::1 zapis\n");
    activate();
    auto v6 = std::make_unique<RawClient>(port, "::1");
    if (!v6->connected()) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(v6->sendAll(kWrite6));
    EXPECT_EQ(v6->receiveResponse(), kWrite6);
    auto v4 = client(kScada);
    // The IPv4 range grants reading only, so this address, which could write under the rules of
    // SetUp, is now refused with 0x90.
    ASSERT_TRUE(v4->sendAll(kWrite16));
    EXPECT_EQ(v4->receiveResponse(), bytes({0, 3, 0, 0, 0, 3, 3, 0x90, 0x01}));
}

}  // namespace
}  // namespace pelvan
