// The Modbus server against real clients: libmodbus, and raw sockets for the framing.
#include "base/errors.h"
#include "modbus/modbus_server.h"
#include "support/modbus_client.h"
#include "support/published_values.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"
#include "support/this_process.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <thread>

namespace pelvan {
namespace {

using test::bytes;
using test::modbusFrame;
using test::modbusRequest;
using test::RawClient;
using test::waitFor;

// Each test gets a store, a log, flags and a running server of its own on a port the system picks.
// The fixture's port is the one from SetUp: a test that restarts the server must ask for the port
// again.
class ModbusServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.activate("0");
        ASSERT_TRUE(server.active());
        port = server.port();
        ASSERT_NE(port, 0);
    }
    // Counts log lines equal to the whole text, not lines that merely contain it.
    size_t count(const std::string& line) {
        const auto lines = log.snapshot();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // A cell is unit * 16 + channel, with both counted from 0.
    void setCell(int cell, int16_t value) { test::publishCell(*store, cell, value); }

    // Declared before the server, as are the log and the flags, because the server holds
    // references to them and must be destroyed first.
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    EventLog log;
    ModbusFlags flags;
    ModbusServer server{*store, log, flags};
    uint16_t port = 0;
};

TEST_F(ModbusServerTest, LibmodbusReadsHoldingAndInputRegisters) {
    // Values from -700 to 800 in steps of 100, so negative registers are covered and a shift by
    // one channel would show.
    for (int c = 0; c < 16; ++c) setCell(3 * 16 + c, static_cast<int16_t>(c * 100 - 700));
    test::ModbusClient client(port, 3);
    ASSERT_TRUE(client.connect());
    std::vector<int16_t> expected;
    for (int c = 0; c < 16; ++c) expected.push_back(static_cast<int16_t>(c * 100 - 700));
    EXPECT_EQ(client.read(0, 16), expected);
    EXPECT_EQ(client.read(0, 16, true), expected);
    // Register 15 alone: 15 * 100 - 700 = 800.
    EXPECT_EQ(client.read(15, 1, true), std::vector<int16_t>{800});
}

TEST_F(ModbusServerTest, LibmodbusReadsTheMaximumRegistersUnlessCheckBox6) {
    // Channels 0 to 7 count for the maximum of unit 3. The 1234 goes to channel 6, which register
    // 16 reports as 7.
    store->setMask(3, 0x00FF);
    setCell(3 * 16 + 6, 1234);
    // The first three cells of unit 4 are what registers 16 to 18 of unit 3 reach when counted
    // straight on: 3 * 16 + 16 = 64 = 4 * 16.
    setCell(4 * 16 + 0, -995);
    setCell(4 * 16 + 1, -999);
    setCell(4 * 16 + 2, 42);
    test::ModbusClient client(port, 3);
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.read(16, 3), (std::vector<int16_t>{7, 1234, 0x00FF}));
    // The switch takes effect on the open connection with the next request, in both directions.
    flags.maxRegistersOff = true;
    EXPECT_EQ(client.read(16, 3), (std::vector<int16_t>{-995, -999, 42}));
    flags.maxRegistersOff = false;
    EXPECT_EQ(client.read(16, 3, true), (std::vector<int16_t>{7, 1234, 0x00FF}));
}

TEST_F(ModbusServerTest, LibmodbusWritesTheMaskWithFunction6Or16AndTheNextUpdateHonoursIt) {
    test::ModbusClient client(port, 9);
    ASSERT_TRUE(client.connect());
    // libmodbus returns the number of registers written, or -1 with errno set when the server
    // answers with an exception.
    ASSERT_EQ(modbus_write_register(client.get(), 18, 0x0003), 1);
    EXPECT_EQ(store->readUnit(9).maxMask, 3);
    // Bits 0 and 10: only channels 0 and 10 count for the maximum.
    const uint16_t mask = 0x0401;
    ASSERT_EQ(modbus_write_registers(client.get(), 18, 1, &mask), 1);
    EXPECT_EQ(store->readUnit(9).maxMask, 0x0401);
    EXPECT_EQ(client.read(18, 1), std::vector<int16_t>{0x0401});

    // The acquisition cycle's next update: channel 9 is hotter but no longer counts.
    store->measurement.valueTenths[9][0] = 200;
    store->measurement.valueTenths[9][10] = 250;
    store->measurement.valueTenths[9][9] = 900;
    store->updateRegisters(9);
    EXPECT_EQ(client.read(16, 2), (std::vector<int16_t>{11, 250}));
}

// A client of the clients file without "zapis", as a real client library sees it.
TEST_F(ModbusServerTest, LibmodbusOfAReadOnlyClientGetsIllegalFunctionForEachWrite) {
    const test::ScratchDirectory dir("read-only");
    // The network covers the loopback address the test connects from, so the client is admitted,
    // but for reading only.
    test::writeBytes(dir / "PelvanKlienci.txt", "127.0.0.0/8\n");
    server.deactivate();
    server.setClientsFile((dir / "PelvanKlienci.txt").string());
    // The restarted server may get another port, so the client below asks the server and does not
    // use the fixture's port.
    server.activate("0");
    test::ModbusClient client(server.port(), 9);
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(modbus_write_register(client.get(), 18, 0x0003), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    const uint16_t mask = 0x0401;
    EXPECT_EQ(modbus_write_registers(client.get(), 18, 1, &mask), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // Neither write touched the mask: it still has all 16 bits set, which the client below reads
    // as the signed -1.
    EXPECT_EQ(store->readUnit(9).maxMask, 0xFFFF);
    EXPECT_EQ(client.read(18, 1), std::vector<int16_t>{-1}) << "reads go on";
}

TEST_F(ModbusServerTest, LibmodbusGetsExceptionsForWhatIsNotServedAndGoesOn) {
    setCell(2 * 16 + 3, 123);
    test::ModbusClient client(port, 2);
    ASSERT_TRUE(client.connect());
    uint8_t bits[8] = {};
    EXPECT_EQ(modbus_read_bits(client.get(), 0, 8, bits), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    EXPECT_EQ(modbus_read_input_bits(client.get(), 0, 8, bits), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // Function 16 itself is served, but for one register only. Two give exception 03 instead of
    // 01, and the mask stays as it was.
    const uint16_t two[2] = {1, 2};
    EXPECT_EQ(modbus_write_registers(client.get(), 18, 2, two), -1);
    EXPECT_EQ(errno, EMBXILVAL);
    EXPECT_EQ(store->readUnit(2).maxMask, kAllChannels);
    // A report and a device identification probe, as drivers send them on connect.
    for (const std::vector<uint8_t>& pdu :
         {std::vector<uint8_t>{2, 17}, std::vector<uint8_t>{2, 43, 14, 1, 0}}) {
        SCOPED_TRACE(int(pdu[1]));
        // The raw request starts with the unit and the function; libmodbus puts the rest of the
        // header in front.
        ASSERT_NE(modbus_send_raw_request(client.get(), pdu.data(), static_cast<int>(pdu.size())), -1);
        uint8_t answer[MODBUS_TCP_MAX_ADU_LENGTH];
        // Nine bytes: the header of 7, the function with its top bit set, and the exception code.
        EXPECT_EQ(modbus_receive_confirmation(client.get(), answer), 9);
        EXPECT_EQ(answer[7], pdu[1] | 0x80);
        EXPECT_EQ(answer[8], 1);
    }
    EXPECT_EQ(client.read(3, 1), std::vector<int16_t>{123}) << "the connection stays in step";
}

// Publication k of a slave puts a value no nearby publication uses, the largest, on channel
// k % 16: a response that mixes two publications pairs a channel with another's value.
void publish(MeasurementStore& store, int s, uint32_t k) {
    // At most 100 + 2047 * 10 = 20570, which fits an int16_t. For k = 17 the maximum is 270 and
    // goes to channel 1, while channel 0 holds 264 and channel 2 holds 262.
    const auto hottest = static_cast<int16_t>(100 + (k % 2048) * 10);
    for (int c = 0; c < kChannelCount; ++c)
        store.measurement.valueTenths[s][c] = static_cast<int16_t>(hottest - 6 - c);
    store.measurement.valueTenths[s][k % kChannelCount] = hottest;
    // Only this call makes the new values and their maximum visible to readers, as one
    // publication.
    store.updateRegisters(s);
}

TEST_F(ModbusServerTest, ARead0To18NeverMixesTwoPublications) {
    constexpr int kUnit = 21;
    constexpr int kReads = 20000;
    // Published before the first read, so that the reader never meets a unit without a maximum.
    publish(*store, kUnit, 0);
    test::ModbusClient client(port, kUnit);
    ASSERT_TRUE(client.connect());

    std::atomic<bool> done{false};
    // Publishing back to back, but leaving the core to the server's thread between two
    // publications: on a loaded machine (and under ThreadSanitizer) a publisher that never
    // yields can keep the reader retrying its copy for minutes.
    std::thread publisher([&] {
        for (uint32_t k = 1; !done.load(); ++k) {
            publish(*store, kUnit, k);
            std::this_thread::yield();
        }
    });
    int torn = 0;
    int unanswered = 0;
    std::set<int16_t> maxima;
    for (int n = 0; n < kReads; ++n) {
        const std::vector<int16_t> regs = client.read(0, 19);
        // Counted, not asserted: an ASSERT would return from the test with the publisher still
        // running, and destroying an unjoined std::thread ends the program.
        if (regs.size() != 19) {
            ++unanswered;
            continue;
        }
        const int channel = regs[16] - 1;
        const int16_t maximum = regs[17];
        // The range of the channel is checked first, since it comes from the wire and is then used
        // as an index. A whole read of publication 17 has 2 in register 16, 270 in register 17 and
        // in register 1, and nothing larger among the channels.
        const bool whole = channel >= 0 && channel < kChannelCount && regs[channel] == maximum &&
                           *std::max_element(regs.begin(), regs.begin() + kChannelCount) == maximum;
        if (!whole) ++torn;
        maxima.insert(maximum);
    }
    done = true;
    publisher.join();
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(torn, 0) << "of " << kReads << " reads";
    // Guards the test itself: if the publisher never got to run between the reads, zero torn reads
    // would mean nothing.
    EXPECT_GT(maxima.size(), 1u) << "the reads saw one publication only: nothing was tested";
}

TEST_F(ModbusServerTest, LibmodbusSeesAnExceptionOutsideTheTables) {
    test::ModbusClient client(port, 200);
    ASSERT_TRUE(client.connect());
    uint16_t word = 0;
    EXPECT_EQ(modbus_read_registers(client.get(), 0, 1, &word), -1);
    EXPECT_EQ(errno, EMBXILADD);
    // Only the unit in the following requests changes; the connection is the one that just got the
    // exception.
    modbus_set_slave(client.get(), 1);
    EXPECT_EQ(modbus_read_registers(client.get(), 0, 1, &word), 1);  // the connection goes on
}

TEST_F(ModbusServerTest, ARequestInTwoSegmentsIsAnsweredWhenWhole) {
    setCell(0, 77);
    RawClient client(port);
    const std::string request = modbusRequest(0x0102, 0, 6, 0, 3, 0, 1);
    // The length field is bytes 4 and 5, so a cut after five bytes leaves the server without even
    // the whole length.
    ASSERT_TRUE(client.sendAll(request.substr(0, 5)));
    EXPECT_TRUE(client.nothingArrives(std::chrono::milliseconds(200)));
    ASSERT_TRUE(client.sendAll(request.substr(5)));
    // Length 5 covers the unit, the function, the byte count and the two bytes of the value 77.
    EXPECT_EQ(client.receive(11), bytes({1, 2, 0, 0, 0, 5, 0, 3, 2, 0, 77}));
    EXPECT_TRUE(client.nothingArrives(std::chrono::milliseconds(100)));
}

TEST_F(ModbusServerTest, TwoRequestsInOneSegmentGetTwoResponsesInOrder) {
    RawClient client(port);
    ASSERT_TRUE(client.sendAll(modbusRequest(1, 0, 6, 0, 3, 0, 1) + modbusRequest(2, 0, 6, 0, 4, 0, 0)));
    // 11 bytes for the first read, whose unpublished cell gives -1000 as 0xFC 0x18, and 9 for the
    // second, which asks for no registers and gets byte count 0.
    EXPECT_EQ(client.receive(20), bytes({0, 1, 0, 0, 0, 5, 0, 3, 2, 0xFC, 0x18,  //
                                         0, 2, 0, 0, 0, 3, 0, 4, 0}));
}

TEST_F(ModbusServerTest, ElevenBytesWaitForTheTwelfthOnAnOpenConnection) {
    RawClient client(port);
    const std::string request = modbusRequest(5, 0, 6, 0, 3, 0, 0);
    // The length field is complete here and promises 6 bytes after the first 6, so the server
    // knows that one is still to come.
    ASSERT_TRUE(client.sendAll(request.substr(0, 11)));
    EXPECT_TRUE(client.nothingArrives(std::chrono::milliseconds(300)));
    ASSERT_TRUE(client.sendAll(request.substr(11)));
    EXPECT_EQ(client.receive(9), bytes({0, 5, 0, 0, 0, 3, 0, 3, 0}));
}

TEST_F(ModbusServerTest, RawRequestsAndTheirResponses) {
    struct Case {
        const char* what;
        std::string request;
        std::string response;
    };
    setCell(2 * 16 + 4, 300);
    // The cases run in this order on one connection. A refused request must be consumed to its
    // exact end, or the next would be read out of step. The last case reads back the mask written
    // by the one before it, 7, which also shows that the refused mask writes left nothing behind.
    const Case cases[] = {
        {"function 1", modbusRequest(1, 0, 6, 2, 1, 4, 1), bytes({0, 1, 0, 0, 0, 3, 2, 0x81, 1})},
        {"count 0", modbusRequest(2, 0, 6, 2, 3, 4, 0), bytes({0, 2, 0, 0, 0, 3, 2, 3, 0})},
        {"protocol 0x1234 echoed", modbusRequest(3, 0x1234, 6, 2, 3, 4, 1),
         bytes({0, 3, 0x12, 0x34, 0, 5, 2, 3, 2, 1, 44})},
        {"unit 128", modbusRequest(4, 0, 6, 128, 3, 0, 1), bytes({0, 4, 0, 0, 0, 3, 128, 0x83, 2})},
        {"count 200", modbusRequest(5, 0, 6, 0, 4, 0, 200), bytes({0, 5, 0, 0, 0, 3, 0, 0x84, 3})},
        {"mask of unit 130", modbusRequest(6, 0, 6, 130, 6, 0, 1), bytes({0, 6, 0, 0, 0, 3, 130, 0x86, 2})},
        {"read a byte too long", modbusFrame(7, 2, bytes({3, 0, 4, 0, 1, 0})),
         bytes({0, 7, 0, 0, 0, 3, 2, 0x83, 3})},
        {"read a byte too short", modbusFrame(8, 2, bytes({4, 0, 4, 0})),
         bytes({0, 8, 0, 0, 0, 3, 2, 0x84, 3})},
        {"mask write too long", modbusFrame(9, 2, bytes({6, 0, 18, 0, 1, 0})),
         bytes({0, 9, 0, 0, 0, 3, 2, 0x86, 3})},
        {"mask write too short", modbusFrame(10, 2, bytes({6, 0, 18})),
         bytes({0, 10, 0, 0, 0, 3, 2, 0x86, 3})},
        {"function 16 of one register", modbusFrame(11, 2, bytes({16, 0, 18, 0, 1, 2, 0, 7})),
         bytes({0, 11, 0, 0, 0, 6, 2, 16, 0, 18, 0, 1})},
        {"its mask read back", modbusRequest(12, 0, 6, 2, 3, 18, 1),
         bytes({0, 12, 0, 0, 0, 5, 2, 3, 2, 0, 7})},
    };
    RawClient client(port);
    for (const Case& c : cases) {
        // A request that could not be sent ends the test, since the responses after it would no
        // longer match their cases.
        ASSERT_TRUE(client.sendAll(c.request)) << c.what;
        EXPECT_EQ(client.receive(c.response.size()), c.response) << c.what;
    }
    // Nothing is left over: each request got one response of the expected size.
    EXPECT_TRUE(client.nothingArrives(std::chrono::milliseconds(100)));
}

TEST_F(ModbusServerTest, RequestsOfDifferentLengthsInOneSegmentOrCutAcrossSegments) {
    setCell(0, 77);
    // The frames are 12, 11, 15, 8 and 12 bytes long, so their ends can be found only from the
    // length fields. The last read returns the mask that the third request wrote, which shows that
    // the requests are carried out in order.
    const std::string stream = modbusRequest(1, 0, 6, 0, 3, 0, 1) +                    // a read
                               modbusFrame(2, 0, bytes({43, 14, 1, 0})) +              // refused
                               modbusFrame(3, 0, bytes({16, 0, 18, 0, 1, 2, 0, 5})) +  // a write
                               modbusFrame(4, 0, bytes({17})) +                        // refused
                               modbusRequest(5, 0, 6, 0, 4, 18, 1);                    // the mask
    const std::string answers =
        bytes({0, 1, 0, 0, 0, 5, 0, 3, 2, 0, 77}) + bytes({0, 2, 0, 0, 0, 3, 0, 0xAB, 1}) +
        bytes({0, 3, 0, 0, 0, 6, 0, 16, 0, 18, 0, 1}) + bytes({0, 4, 0, 0, 0, 3, 0, 0x91, 1}) +
        bytes({0, 5, 0, 0, 0, 5, 0, 4, 2, 0, 5});
    // All at once, in pieces of 7 bytes that cut through headers and bodies alike, and byte by
    // byte. The answers must not depend on it.
    for (const size_t piece : {stream.size(), size_t{7}, size_t{1}}) {
        SCOPED_TRACE(piece);
        // Undoes the mask written in the round before, so that the 5 in the last answer comes from
        // this round's write.
        store->setMask(0, kAllChannels);
        RawClient client(port);
        for (size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(client.sendAll(stream.substr(at, piece)));
        EXPECT_EQ(client.receive(answers.size()), answers);
        EXPECT_TRUE(client.nothingArrives(std::chrono::milliseconds(50)));
    }
}

// A length field below 2 or above 254 is no Modbus: the connection is closed, unanswered.
TEST_F(ModbusServerTest, ALengthThatCannotBeModbusClosesTheConnectionUnanswered) {
    flags.logConnections = true;
    // 1 and 255 lie directly outside the valid range; 0 and 65535 are the ends of the field.
    for (const int length : {0, 1, 255, 65535}) {
        SCOPED_TRACE(length);
        RawClient client(port);
        // A valid exchange first shows that the connection was being served, so the closing that
        // follows is due to the length.
        ASSERT_TRUE(client.sendAll(modbusRequest(1, 0, 6, 0, 3, 0, 1)));
        ASSERT_TRUE(client.receive(11));
        ASSERT_TRUE(client.sendAll(modbusRequest(2, 0, static_cast<uint16_t>(length), 0, 3, 0, 1)));
        EXPECT_EQ(client.receive(1), std::nullopt);
        EXPECT_TRUE(client.waitClosed());
    }
    // Waited for, because the client can notice the closing before the server's line is in the
    // log. Four connections give four lines.
    EXPECT_TRUE(waitFor([&] { return count(kDisconnectLine) == 4; }));
    RawClient other(port);
    ASSERT_TRUE(other.sendAll(modbusRequest(3, 0, 6, 0, 3, 0, 0)));
    EXPECT_EQ(other.receive(9), bytes({0, 3, 0, 0, 0, 3, 0, 3, 0})) << "the server goes on";
}

TEST_F(ModbusServerTest, CheckBox2LogsEachRequestAndResponse) {
    RawClient client(port);
    ASSERT_TRUE(client.sendAll(modbusRequest(1, 0, 6, 0, 3, 0, 1)));
    ASSERT_TRUE(client.receive(11));
    // Set after the first response has arrived and before the second request is sent, so only the
    // second exchange is to be dumped.
    flags.logTraffic = true;
    ASSERT_TRUE(client.sendAll(modbusRequest(2, 0, 6, 0, 4, 0, 1)));
    ASSERT_TRUE(client.receive(11));
    // The rule is the last line of a response dump: once it is there, the dump is complete and the
    // lines can be counted.
    ASSERT_TRUE(waitFor([&] { return count("-------------------------------------") == 1; }));
    const auto lines = log.snapshot();
    // 12 lines of the request, one that closes it, and 11 of the response: ten header lines and
    // the rule, as function 4 lists no registers. The response thus starts at index 13, with its
    // function at 13 + 9 = 22.
    ASSERT_EQ(lines.size(), 12u + 1u + 11u);  // only the second request's dump
    EXPECT_EQ(lines[2], "ODEBRANE");
    EXPECT_EQ(lines[3], "Identyfikator1: 0");
    EXPECT_EQ(lines[4], "Identyfikator2: 2");
    EXPECT_EQ(lines[12], "koniec_ZAPYTANIA");
    EXPECT_EQ(lines[14], "WYSYLANIE");
    EXPECT_EQ(lines[22], ">>inmodbus.kod : 4");
}

TEST_F(ModbusServerTest, ConnectAndDisconnectLinesAndTheClientIndicator) {
    flags.logConnections = true;
    EXPECT_FALSE(flags.anyClientConnected());
    auto first = std::make_unique<RawClient>(port);
    // The indicator and the line are two separate effects of one connect, so the wait is for both.
    ASSERT_TRUE(waitFor([&] { return flags.anyClientConnected() && count(kConnectLine) == 1; }));
    auto second = std::make_unique<RawClient>(port);
    ASSERT_TRUE(waitFor([&] { return count(kConnectLine) == 2 && flags.clientCount == 2; }));
    // One of two leaves: the other is still connected, and still served.
    first.reset();
    ASSERT_TRUE(waitFor([&] { return count(kDisconnectLine) == 1; }));
    // Read without a further wait: the server has to lower the count before it writes the
    // disconnect line.
    EXPECT_EQ(flags.clientCount, 1);
    EXPECT_TRUE(flags.anyClientConnected());
    ASSERT_TRUE(second->sendAll(modbusRequest(1, 0, 6, 0, 3, 0, 0)));
    EXPECT_EQ(second->receive(9), bytes({0, 1, 0, 0, 0, 3, 0, 3, 0}));
    // The last one leaves.
    second.reset();
    ASSERT_TRUE(waitFor([&] { return count(kDisconnectLine) == 2; }));
    EXPECT_EQ(flags.clientCount, 0);
    EXPECT_FALSE(flags.anyClientConnected());
    // Without CheckBox3 the indicator still follows, silently.
    flags.logConnections = false;
    RawClient third(port);
    ASSERT_TRUE(waitFor([&] { return flags.anyClientConnected(); }));
    // Still the two lines from before, although a third client has connected.
    EXPECT_EQ(count(kConnectLine), 2u);
}

TEST_F(ModbusServerTest, StopActiveClosesEveryClient) {
    flags.logConnections = true;
    RawClient a(port);
    RawClient b(port);
    ASSERT_TRUE(waitFor([&] { return count(kConnectLine) == 2; }));
    // Returns only when the server has stopped: the port, the lines and the count are checked
    // right after it, without waiting.
    server.deactivate();
    EXPECT_FALSE(server.active());
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(count(kDisconnectLine), 2u);
    EXPECT_EQ(flags.clientCount, 0);
    EXPECT_FALSE(flags.anyClientConnected());
    EXPECT_TRUE(a.waitClosed());
    EXPECT_TRUE(b.waitClosed());
    server.deactivate();  // nothing more to stop
    EXPECT_FALSE(server.active());
}

// The server's wait for events fails: the log says why, then each client's disconnect, and the
// server reads as inactive (the status line's "nieaktywny") with no client counted.
TEST_F(ModbusServerTest, ALoopThatFailsIsLoggedAndEndsTheServer) {
    // The fixture's server is stopped first, so that the epoll descriptor of the next start is the
    // one missing from the set taken here. That is how the test finds the server's own.
    server.deactivate();
    const std::set<int> before = test::epollDescriptors();
    server.activate("0");
    port = server.port();
    const int epoll = test::newEpollDescriptor(before);
    ASSERT_GE(epoll, 0);
    // Set before the client connects, as the disconnect line is part of what is checked.
    flags.logConnections = true;
    RawClient client(port);
    ASSERT_TRUE(waitFor([&] { return flags.anyClientConnected(); }));

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(test::breakDescriptor(epoll));
    ASSERT_TRUE(client.sendAll(modbusRequest(1, 0, 6, 0, 3, 0, 1)));  // ends the wait under way
    // Kept in a variable so that the capture can be ended before the assertion, which would
    // otherwise return with stderr still captured.
    const bool ended = waitFor([&] { return !server.active(); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    const std::string failure = "serwer na porcie " + std::to_string(port) +
                                " przestał działać: czekanie na gniazda nie powiodło się (Invalid "
                                "argument). Połączenia klientów zamknięte; włącz serwer ponownie („Active”).";
    const std::vector<std::string> lines = log.snapshot();
    // The comparison below steps back two lines from the end, which needs at least two to be
    // there.
    ASSERT_GE(lines.size(), 2u);
    // The order matters: the reason first, then the disconnect of the one client.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{failure, kDisconnectLine}));
    EXPECT_EQ(server.port(), 0);
    EXPECT_FALSE(flags.anyClientConnected());
    EXPECT_TRUE(client.waitClosed());
}

TEST_F(ModbusServerTest, ActiveTwiceChangesNothing) {
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    // While the server is active another port is not taken up: the port stays and the connected
    // client is still served.
    server.activate("1");
    EXPECT_EQ(server.port(), port);
    ASSERT_TRUE(client.sendAll(modbusRequest(1, 0, 6, 0, 3, 0, 0)));
    EXPECT_TRUE(client.receive(9));
}

TEST_F(ModbusServerTest, ATakenPortOrAPortThatIsNoNumber) {
    ModbusFlags otherFlags;
    // Shares the store and the log with the fixture's server but has flags of its own, so the two
    // do not mix their client counts.
    ModbusServer other(*store, log, otherFlags);
    try {
        other.activate(std::to_string(port));
        FAIL() << "a taken port was bound";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    // A failed start leaves the server inactive and able to be started again, as the last
    // activation below does.
    EXPECT_FALSE(other.active());
    try {
        other.activate("abc");
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_FALSE(other.active());
    // Unlike the "1" in the test above, text that is no number throws even on an active server, so
    // the text is converted before the call has no effect. The running server keeps its port.
    EXPECT_THROW(server.activate("abc"), ConversionError);
    EXPECT_TRUE(server.active());
    EXPECT_EQ(server.port(), port);
    // The low 16 bits of 65536 are 0: the system picks a free port.
    other.activate(" 65536 ");
    // The spaces around the number are accepted as well.
    EXPECT_TRUE(other.active());
    EXPECT_NE(other.port(), 0);
    EXPECT_NE(other.port(), port);
}

}  // namespace
}  // namespace pelvan
