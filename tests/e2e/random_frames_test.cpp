// 100000 random requests of every length Modbus allows, sent in random pieces: every one is
// answered, with a response or an exception, the connection stays up, and the tables hold
// what they held except the channel masks that the writes of one register set.
#include "store/measurement.h"
#include "modbus/modbus_server.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace pelvan {
namespace {

using test::bytes;
using test::RawClient;

constexpr int kFrames = 100000;
constexpr int kFramesPerBatch = 200;  // sent before their answers are read
constexpr uint8_t kExceptionFlag = 0x80;

struct Tables {
    std::array<int16_t, kRegisterCells> cells;
    std::array<std::array<int, 3>, kSlaveCount> maxima;  // tenths, channel, mask

    static Tables of(const MeasurementStore& store) {
        Tables t;
        for (int s = 0; s < kSlaveCount; ++s) {
            const UnitRegisters unit = store.readUnit(s);
            std::copy(unit.cells.begin(), unit.cells.end(), t.cells.begin() + s * kChannelCount);
            t.maxima[s] = {unit.maxTenths, unit.maxChannel, unit.maxMask};
        }
        return t;
    }
};

std::string word(int value) { return bytes({(value >> 8) & 0xFF, value & 0xFF}); }

uint16_t wordAt(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
}

// Random identifiers, the MBAP length the PDU needs, the unit, the PDU.
std::string frameOf(std::mt19937& rng, uint8_t unit, const std::string& pdu) {
    return bytes({static_cast<int>(rng() & 0xFF), static_cast<int>(rng() & 0xFF),
                  static_cast<int>(rng() & 0xFF), static_cast<int>(rng() & 0xFF)}) +
           word(static_cast<int>(pdu.size()) + 1) + bytes({unit}) + pdu;
}

// Half the requests wholly random PDUs, mostly short; the others plausible, so that reads,
// writes of one register, refused codes, PDUs a byte off and requests just past the tables'
// edges all come often.
std::string randomFrame(std::mt19937& rng) {
    const auto unit = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 256 : rng() % kSlaveCount);
    if (rng() % 2 == 0) {
        std::string pdu(1 + (rng() % 4 == 0 ? rng() % 253 : rng() % 12), '\0');
        for (char& b : pdu) b = static_cast<char>(rng() & 0xFF);
        return frameOf(rng, unit, pdu);
    }
    static constexpr uint8_t kCodes[] = {3, 4, 6, 6, 16, 16, 1, 17, 43, 0x83};
    const uint8_t code = kCodes[rng() % std::size(kCodes)];
    std::string pdu = bytes({code}) + word(static_cast<int>(rng() % 2200) - 100);
    if (code == 16)
        pdu += word(rng() % 4 == 0 ? static_cast<int>(rng() % 3) : 1) + bytes({rng() % 4 == 0 ? 4 : 2});
    pdu += code == 3 || code == 4 ? word(static_cast<int>(rng() % 140) - 5)
                                  : word(static_cast<int>(rng() & 0xFFFF));
    if (rng() % 8 == 0)
        pdu.pop_back();
    else if (rng() % 8 == 0)
        pdu.push_back('\0');
    return frameOf(rng, unit, pdu);
}

constexpr size_t kReadOrMaskWriteSize = 12;  // functions 3, 4 and 6

// Function 16 of one register: quantity 1, byte count 2, one value.
bool writesOneRegister(const std::string& frame) {
    return frame.size() == 15 && wordAt(frame, 10) == 1 && frame[12] == 2;
}

// The exception that the function, the length and the unit of `frame` call for; 0 for none.
int exceptionByForm(const std::string& frame) {
    const bool unitInside = static_cast<uint8_t>(frame[6]) < kSlaveCount;
    switch (static_cast<uint8_t>(frame[7])) {
        case 3:
        case 4: {
            if (frame.size() != kReadOrMaskWriteSize) return 3;
            const auto count = static_cast<int16_t>(wordAt(frame, 10));
            return count < 0 || count > 127 ? 3 : 0;
        }
        case 6:
            if (frame.size() != kReadOrMaskWriteSize) return 3;
            return unitInside ? 0 : 2;
        case 16:
            if (!writesOneRegister(frame)) return 3;
            return unitInside ? 0 : 2;
        default: return 1;
    }
}

// The unit and mask that `frame` writes, when it is a write of one register inside the tables.
std::optional<std::pair<uint8_t, uint16_t>> maskWritten(const std::string& frame) {
    if (exceptionByForm(frame) != 0) return std::nullopt;
    const auto unit = static_cast<uint8_t>(frame[6]);
    switch (frame[7]) {
        case 6: return std::make_pair(unit, wordAt(frame, 10));
        case 16: return std::make_pair(unit, wordAt(frame, 13));
        default: return std::nullopt;
    }
}

std::string exceptionTo(const std::string& frame, int code) {
    return frame.substr(0, 4) +
           bytes({0, 3, frame[6], static_cast<uint8_t>(frame[7]) | kExceptionFlag, code});
}

// A read of a count 0..127: a read of a unit's channels answered with the cells of `before`;
// any other answered or refused with 02.
void checkRead(const std::string& frame, const std::string& response, const Tables& before) {
    const auto unit = static_cast<uint8_t>(frame[6]);
    const auto first = static_cast<int16_t>(wordAt(frame, 8));
    const auto count = static_cast<int16_t>(wordAt(frame, 10));
    const bool channels = unit < kSlaveCount && first >= 0 && first + count <= kChannelCount;
    if (response == exceptionTo(frame, 2)) {
        ASSERT_FALSE(channels) << "a read of a unit's channels refused";
        return;
    }
    ASSERT_EQ(response.size(), 9u + 2 * static_cast<size_t>(count));
    ASSERT_EQ(response.substr(0, 9),
              frame.substr(0, 4) + word(2 * count + 3) + frame.substr(6, 2) + bytes({2 * count}));
    for (int i = 0; channels && i < count; ++i)
        ASSERT_EQ(static_cast<int16_t>(wordAt(response, 9 + 2 * static_cast<size_t>(i))),
                  before.cells[unit * kChannelCount + first + i]);
}

void checkResponse(const std::string& frame, const std::string& response, const Tables& before) {
    if (const int code = exceptionByForm(frame)) {
        ASSERT_EQ(response, exceptionTo(frame, code));
        return;
    }
    switch (frame[7]) {
        case 6: ASSERT_EQ(response, frame) << "mask write echoed"; return;
        case 16:
            ASSERT_EQ(response, frame.substr(0, 4) + bytes({0, 6}) + frame.substr(6, 6))
                << "address, quantity";
            return;
        default: checkRead(frame, response, before);
    }
}

TEST(RandomFrames, EveryRequestAnsweredAndOnlyWrittenMasksChange) {
    auto store = std::make_unique<MeasurementStore>();
    MEASUREMENT& m = store->measurement;
    for (int s = 0; s < kSlaveCount; ++s) {
        for (int c = 0; c < kChannelCount; ++c)
            m.valueTenths[s][c] = static_cast<int16_t>((s * 31 + c * 17) % 900 - 100);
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
        // Pieces of 1 to 40 bytes: requests cut anywhere, several in one piece.
        for (size_t at = 0; at < stream.size();) {
            const size_t piece = std::min<size_t>(1 + rng() % 40, stream.size() - at);
            ASSERT_TRUE(client.sendAll(stream.substr(at, piece)));
            at += piece;
        }
        for (const std::string& frame : batch) {
            const auto response = client.receiveResponse();
            ASSERT_TRUE(response) << "request " << answered << " unanswered";
            ASSERT_NO_FATAL_FAILURE(checkResponse(frame, *response, before));
            if (const auto write = maskWritten(frame)) expectedMask[write->first] = write->second;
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
