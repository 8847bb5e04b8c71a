// 100000 random 12-byte frames, sent in random pieces: every one is answered, with a
// response or an exception, the connection stays up, and the tables hold what they held
// except the channel masks that function 6 wrote.
#include "store/measurement.h"
#include "modbus/modbus_server.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace pelvan {
namespace {

using test::RawClient;

constexpr int kFrames = 100000;
constexpr int kFramesPerBatch = 200;  // sent before their answers are read
constexpr uint8_t kReadHolding = 3;
constexpr uint8_t kWriteMask = 6;
constexpr uint8_t kExceptionFlag = 0x80;

struct Tables {
    std::array<int16_t, kRegisterCells> cells;
    std::array<std::array<int, 3>, kSlaveCount> maxima;  // tenths, channel, mask

    static Tables of(const MeasurementStore& store) {
        Tables t;
        for (int i = 0; i < kRegisterCells; ++i) t.cells[i] = store.cell(i);
        for (int s = 0; s < kSlaveCount; ++s)
            t.maxima[s] = {store.slaveMaxima[s].maxTenths.load(), store.slaveMaxima[s].maxChannel.load(),
                           store.slaveMaxima[s].maxMask.load()};
        return t;
    }
};

// Half the frames wholly random; the others plausible, so that reads, mask writes and
// requests just past the tables' edges all come often.
std::string randomFrame(std::mt19937& rng) {
    std::string frame(12, '\0');
    for (char& b : frame) b = static_cast<char>(rng() & 0xFF);
    if (rng() % 2 == 0) return frame;
    static constexpr uint8_t kCodes[] = {3, 4, 6, 6, 1, 16, 0x83, 0};
    const auto put = [&](size_t at, int value) {
        frame[at] = static_cast<char>((value >> 8) & 0xFF);
        frame[at + 1] = static_cast<char>(value & 0xFF);
    };
    frame[6] = static_cast<char>(rng() % 3 == 0 ? rng() % 256 : rng() % kSlaveCount);
    frame[7] = static_cast<char>(kCodes[rng() % std::size(kCodes)]);
    put(8, static_cast<int>(rng() % 2200) - 100);
    put(10, static_cast<int>(rng() % 140) - 5);
    return frame;
}

uint16_t word(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
}

// Checks the response to `frame`; `before` gives the cells a read inside a unit must carry.
void checkResponse(const std::string& frame, const std::string& response, const Tables& before) {
    ASSERT_EQ(response.substr(0, 4), frame.substr(0, 4)) << "identifiers echoed";
    const uint8_t unit = static_cast<uint8_t>(frame[6]);
    const uint8_t kod = static_cast<uint8_t>(frame[7]);
    const auto first = static_cast<int16_t>(word(frame, 8));
    const auto count = static_cast<int16_t>(word(frame, 10));
    ASSERT_EQ(static_cast<uint8_t>(response[6]), unit);
    const bool exception = word(response, 4) == 3 && response.size() == 9 && response[8] != 0;
    if (exception) {
        ASSERT_EQ(static_cast<uint8_t>(response[7]), kod | kExceptionFlag);
        ASSERT_TRUE(response[8] == 2 || response[8] == 3) << int(response[8]);
        ASSERT_FALSE(kod != kWriteMask && count >= 0 && count <= 127 && unit < kSlaveCount &&
                     first >= 0 && first + count <= kChannelCount)
            << "a read of a unit's channels refused";
        if (kod != kWriteMask && (count < 0 || count > 127)) {
            ASSERT_EQ(response[8], 3) << "a count outside 0..127";
        }
        return;
    }
    if (kod == kWriteMask) {
        ASSERT_EQ(response, frame) << "mask write echoed";
        return;
    }
    ASSERT_TRUE(count >= 0 && count <= 127) << "count " << count << " answered as a read";
    ASSERT_EQ(static_cast<uint8_t>(response[7]), kod);
    ASSERT_EQ(response.size(), 9u + 2 * static_cast<size_t>(count));
    ASSERT_EQ(static_cast<uint8_t>(response[8]), 2 * count);
    if (first >= 0 && first + count <= kChannelCount) {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(static_cast<int16_t>(word(response, 9 + 2 * static_cast<size_t>(i))),
                      before.cells[unit * kChannelCount + first + i]);
    }
}

TEST(RandomFrames, EveryFrameAnsweredAndOnlyWrittenMasksChange) {
    auto store = std::make_unique<MeasurementStore>();
    MEASUREMENT& m = store->measurement;
    for (int s = 0; s < kSlaveCount; ++s) {
        for (int c = 0; c < kChannelCount; ++c) m.valueTenths[s][c] = static_cast<int16_t>((s * 31 + c * 17) % 900 - 100);
        if (s % 3 != 0) store->updateRegisters(s);  // every third slave keeps its initial maximum
    }
    const Tables before = Tables::of(*store);
    EventLog log;
    ModbusFlags flags;
    ModbusServer server(*store, log, flags);
    server.activate("0");
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());

    std::mt19937 rng(20240607);
    std::array<int, kSlaveCount> expectedMask;
    for (int s = 0; s < kSlaveCount; ++s) expectedMask[s] = before.maxima[s][2];
    int answered = 0;
    for (int sent = 0; sent < kFrames; sent += kFramesPerBatch) {
        std::vector<std::string> batch;
        std::string stream;
        for (int i = 0; i < kFramesPerBatch; ++i) {
            batch.push_back(randomFrame(rng));
            stream += batch.back();
        }
        // Pieces of 1 to 40 bytes: frames cut anywhere, several in one piece.
        for (size_t at = 0; at < stream.size();) {
            const size_t piece = std::min<size_t>(1 + rng() % 40, stream.size() - at);
            ASSERT_TRUE(client.sendAll(stream.substr(at, piece)));
            at += piece;
        }
        for (const std::string& frame : batch) {
            const uint8_t kod = static_cast<uint8_t>(frame[7]);
            const auto response = client.receiveResponse(kod);
            ASSERT_TRUE(response) << "frame " << answered << " unanswered";
            ASSERT_NO_FATAL_FAILURE(checkResponse(frame, *response, before));
            const uint8_t unit = static_cast<uint8_t>(frame[6]);
            if (kod == kWriteMask && unit < kSlaveCount) expectedMask[unit] = word(frame, 10);
            ++answered;
        }
    }
    EXPECT_EQ(answered, kFrames);
    EXPECT_TRUE(client.nothingArrives(std::chrono::milliseconds(0)));

    const Tables after = Tables::of(*store);
    EXPECT_EQ(after.cells, before.cells);
    for (int s = 0; s < kSlaveCount; ++s) {
        EXPECT_EQ(after.maxima[s][0], before.maxima[s][0]) << "slave " << s;
        EXPECT_EQ(after.maxima[s][1], before.maxima[s][1]) << "slave " << s;
        EXPECT_EQ(after.maxima[s][2], expectedMask[s]) << "slave " << s;
    }
}

}  // namespace
}  // namespace pelvan
