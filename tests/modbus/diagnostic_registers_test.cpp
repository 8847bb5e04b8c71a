// The diagnostic registers as a client reads them over loopback from the running server: the
// slave block (4096..4103 of unit u) and the gateway block (8192..8199 of any unit), with the
// store's clock moved on by the test, and the exceptions around the blocks.
#include "modbus/modbus_server.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace pelvan {
namespace {

using std::chrono::seconds;
using test::modbusRequest;
using test::RawClient;

// A read's answer: its registers, or the exception code.
struct Answer {
    // 0 when the read was answered with registers, -1 when no usable answer came, otherwise the
    // code the server sent. With anything but 0, words stays empty.
    int exception = 0;
    std::vector<uint16_t> words;
};

// Sends one read and waits for its answer, so the calls on a client run strictly one after the
// other. A missing answer is recorded as a test failure here and handed back as exception -1,
// which lets a caller's loop go on.
Answer read(RawClient& client, int unit, int first, int count, int function = 3) {
    // Shared by all calls in the process, so successive requests carry different transaction
    // numbers, whichever client sends them.
    static uint16_t transaction = 0;
    EXPECT_TRUE(client.sendAll(modbusRequest(++transaction, 0, 6, static_cast<uint8_t>(unit),
                                             static_cast<uint8_t>(function), static_cast<uint16_t>(first),
                                             static_cast<uint16_t>(count))));
    const auto response = client.receiveResponse();
    Answer answer;
    // Nine bytes are the shortest answer: a header of 7, the function, and then either the
    // exception code or the byte count of an empty read.
    if (!response || response->size() < 9) {
        ADD_FAILURE() << "no answer to unit " << unit << " register " << first;
        answer.exception = -1;
        return answer;
    }
    const auto byte = [&](size_t i) { return static_cast<uint8_t>((*response)[i]); };
    // An exception answer carries the function with its top bit set, 0x83 for function 3, and the
    // code in the next byte.
    if (byte(7) & 0x80) {
        answer.exception = byte(8);
        return answer;
    }
    // The registers follow the byte count, high byte first: 0x00 0xD7 becomes 215. The condition i
    // + 1 < size keeps an odd last byte from being read as half a word.
    for (size_t i = 9; i + 1 < response->size(); i += 2)
        answer.words.push_back(static_cast<uint16_t>(byte(i) << 8 | byte(i + 1)));
    return answer;
}

// Wall clock seconds, to bracket the publication time in the slave block. The age in that block
// follows the store's replaceable steady clock instead.
int64_t unixNow() {
    return std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class DiagnosticRegisters : public testing::Test {
protected:
    // The clock is replaced and the polling state noted before the server starts, so no request
    // can be served while the function object is being assigned. Port "0" lets the system choose a
    // free port.
    void SetUp() override {
        store->clock = [this] { return now.load(); };
        store->notePolling({PollingState::Running, 0, 0, 0, 0});
        server.activate("0");
        ASSERT_TRUE(server.active());
        client = std::make_unique<RawClient>(server.port());
        ASSERT_TRUE(client->connected());
    }
    // A load followed by a store, not one atomic step: enough while the test's thread alone moves
    // the clock. The atomic is there for the server's reads.
    void advance(std::chrono::milliseconds by) { now = now.load() + by; }
    // Gives all channels of the slave the same value and publishes them. On such a tie the maximum
    // is reported for channel number 1.
    void publish(int s, int16_t tenths) {
        for (int16_t& v : store->measurement.valueTenths[s]) v = tenths;
        store->updateRegisters(s);
    }

    // Members are destroyed from the last to the first: the client goes, then the server, and only
    // then the flags, log, store and clock that the server uses. Keep this order.
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::now()};
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    EventLog log;
    ModbusFlags flags;
    ModbusServer server{*store, log, flags};
    std::unique_ptr<RawClient> client;
};

TEST_F(DiagnosticRegisters, TheSlaveBlockSaysHowFreshAndFromWhichController) {
    const int64_t before = unixNow();
    publish(9, 215);
    store->noteReporter(9, {3, 2, 17, 4});
    Answer block = read(*client, 9, 4096, 8);
    ASSERT_EQ(block.words.size(), 8u);
    EXPECT_EQ(block.words[0], 0) << "live";
    EXPECT_EQ(block.words[1], 0) << "age";
    // The publication time takes two registers, high word first. It has to lie between the wall
    // clock read before publishing and the one read now.
    const int64_t time = int64_t{block.words[2]} << 16 | block.words[3];
    EXPECT_GE(time, before);
    EXPECT_LE(time, unixNow());
    EXPECT_EQ(std::vector<uint16_t>(block.words.begin() + 4, block.words.end()),
              (std::vector<uint16_t>{3, 2, 17, 4}));
    EXPECT_EQ(read(*client, 9, 4096, 8, 4).words, block.words) << "function 4 reads the same";

    advance(seconds(42));
    // 42 seconds on the test's clock show as age 42, and the state is still 0.
    EXPECT_EQ(read(*client, 9, 4096, 2).words, (std::vector<uint16_t>{0, 42}));
    // Register 15 is the last channel, 16 the number of the channel with the maximum, counted from
    // 1, and 17 the maximum itself.
    EXPECT_EQ(read(*client, 9, 15, 3).words, (std::vector<uint16_t>{215, 1, 215}));

    // Past the bound the values are gone, whatever else happened, and the state says why.
    advance(seconds(19));
    // 42 + 19 = 61 seconds: the age goes on counting while the state changes from 0 to 3.
    EXPECT_EQ(read(*client, 9, 4096, 2).words, (std::vector<uint16_t>{3, 61}));
    const Answer values = read(*client, 9, 0, 19);
    ASSERT_EQ(values.words.size(), 19u);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(static_cast<int16_t>(values.words[c]), kNoValue) << c;
    // No channel holds a maximum now, so register 16 reads -1 and 17 the initial maximum. The mask
    // in register 18 is a setting, not a measurement, and stays.
    EXPECT_EQ(static_cast<int16_t>(values.words[16]), -1);
    EXPECT_EQ(static_cast<int16_t>(values.words[17]), kInitialMaxTenths);
    EXPECT_EQ(values.words[18], kAllChannels);

    // Never reported: no age, no time, no controller.
    EXPECT_EQ(read(*client, 10, 4096, 8).words, (std::vector<uint16_t>{2, 65535, 0, 0, 0, 0, 0, 0}));
    // A stopped polling outranks the unit's own state: unit 9, which read 3, and unit 10, which
    // read 2, now both read 4.
    store->notePolling({PollingState::Stopped, 0, 0, 0, 0});
    EXPECT_EQ(read(*client, 9, 4096, 1).words, std::vector<uint16_t>{4});
    EXPECT_EQ(read(*client, 10, 4096, 1).words, std::vector<uint16_t>{4});
}

TEST_F(DiagnosticRegisters, TheGatewayBlockHasAHeartbeatThePollingTheClientsAndTheVersion) {
    // Distinct values, so that a swapped pair of registers would show. 65535 checks that a word
    // comes through unsigned at its upper limit.
    store->notePolling({PollingState::Resting, 70, 65535, 12, 5});
    RawClient second(server.port());
    ASSERT_TRUE(second.connected());
    // A connect succeeds on the client's side before the server has taken the connection up, so
    // the count of 2 has to be waited for.
    ASSERT_TRUE(test::waitFor([&] { return flags.clientCount.load() == 2; }));
    const Answer first = read(*client, 0, 8192, 8);
    ASSERT_EQ(first.words.size(), 8u);
    // Word 0 is left out because the heartbeat may start anywhere; below, only its growth is
    // compared.
    EXPECT_EQ(std::vector<uint16_t>(first.words.begin() + 1, first.words.end()),
              (std::vector<uint16_t>{2, 70, 65535, 12, 5, 2, 100}));
    advance(seconds(5));
    for (int unit : {0, 127, 200, 255}) {
        // Even units are read with function 3 and odd ones with function 4, so both functions are
        // covered for the gateway block.
        const Answer later = read(second, unit, 8192, 8, unit % 2 == 0 ? 3 : 4);
        ASSERT_EQ(later.words.size(), 8u) << unit;
        // The heartbeat gains 1 a second. The cast lets the sum wrap as the register does: 65533 +
        // 5 is expected as 2.
        EXPECT_EQ(later.words[0], static_cast<uint16_t>(first.words[0] + 5)) << "heartbeat, unit " << unit;
        EXPECT_EQ(later.words[1], 2) << unit;
    }
}

// Reads that start or end outside a block get exception 02; counts above 127 exception 03; a
// read inside a block, or of none of it, is answered.
TEST_F(DiagnosticRegisters, ReadsAcrossTheBlocksEdgesAreRefused) {
    struct Case {
        int unit, first, count, exception;
    };
    // Both ends of a read count: 4096 with count 9 ends at 4104, one past the block, and 4000 with
    // count 100 ends at 4099, inside it, yet starts outside. Count 128 from 4096 would also leave
    // the block, but gets 3, so the count is judged first. Units from 128 on have the gateway
    // block but no slave block.
    const Case cases[] = {
        {0, 4096, 8, 0},   {127, 4096, 8, 0}, {5, 4103, 1, 0}, {5, 4100, 0, 0},   {0, 4095, 1, 2},
        {0, 4095, 2, 2},   {0, 4096, 9, 2},   {0, 4104, 1, 2}, {128, 4096, 1, 2}, {255, 4096, 8, 2},
        {0, 8192, 8, 0},   {255, 8192, 8, 0}, {0, 8191, 2, 2}, {0, 8199, 2, 2},   {0, 8200, 1, 2},
        {0, 4096, 128, 3}, {0, 8192, 128, 3}, {0, 2048, 1, 2}, {0, 4000, 100, 2}, {1, 8100, 100, 2},
    };
    for (const Case& c : cases) {
        for (int function : {3, 4}) {
            const Answer answer = read(*client, c.unit, c.first, c.count, function);
            EXPECT_EQ(answer.exception, c.exception) << c.unit << " " << c.first << " " << c.count;
            if (c.exception == 0) {
                EXPECT_EQ(answer.words.size(), static_cast<size_t>(c.count));
            }
        }
    }
}

// A unit's block comes from one publication of the controller's counters, however often they
// change during the reads.
TEST_F(DiagnosticRegisters, AUnitsBlockIsConsistentInOneRead) {
    publish(4, 215);
    std::atomic<bool> done{false};
    std::thread publisher([&] {
        // The same k goes into three of the four counters, which the client reads as words 4, 6
        // and 7. Unequal words would therefore come from two publications. The wrap of k after
        // 65535 does no harm, as only equality is tested.
        for (uint16_t k = 1; !done.load(); ++k) store->noteReporter(4, {k, 1, k, k});
    });
    int torn = 0;
    constexpr int kReads = 2000;
    for (int n = 0; n < kReads; ++n) {
        const Answer block = read(*client, 4, 4096, 8);
        // Leaves the loop, not the test: the publisher must still be joined, because destroying a
        // joinable std::thread ends the program.
        if (block.words.size() != 8u) break;
        if (block.words[4] != block.words[6] || block.words[6] != block.words[7]) ++torn;
    }
    done = true;
    publisher.join();
    EXPECT_EQ(torn, 0) << "of " << kReads << " reads";
}

}  // namespace
}  // namespace pelvan
