// The answer to one request, as bytes, straight from the store: no sockets.
#include "modbus/modbus_answer.h"
#include "support/published_values.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

namespace pelvan {
namespace {

using test::bytes;
using test::modbusFrame;
using test::modbusRequest;

// Exercises answerModbusRequest on its own: a request's bytes are loaded into the frame, answered
// from the store and compared with the exact response bytes. The frame and the store live for a
// whole test, so a later call sees the length fields, masks and cells that earlier ones left. A
// cell's index is unit * 16 + channel, and registers 16 to 18 of a unit normally hold its
// maximum's channel number, its maximum and its mask. The parameterized suites reuse the fixture
// for requests that must end in an exception, and check that refusals change neither the masks nor
// the read's length fields.
class AnswerTest : public ::testing::Test {
protected:
    // The response starts empty on each call but the frame is reused, so sumkon and sumkondata
    // keep the values of an earlier read unless this request sets them. Access is readWrite
    // throughout, so no write here is refused for lack of rights.
    std::string answer(const std::string& request, bool maxRegistersOff = false) {
        frame.loadRequest(reinterpret_cast<const uint8_t*>(request.data()), request.size());
        std::string response;
        answerModbusRequest(frame, store, maxRegistersOff, ClientAccess::readWrite, 0, response);
        return response;
    }
    // The index runs over all units: cell 18 is channel 2 of unit 1.
    void setCell(int cell, int16_t value) { test::publishCell(store, cell, value); }

    MeasurementStore store;
    inmodbus frame;
};

// Before any update each channel reads 0xFC18, which is -1000. With no maximum yet, register 16
// holds -1 and register 17 holds -1010, while the mask has all 16 bits set. The length is 3 + 2 *
// 19 = 41: unit, function, byte count and 38 data bytes.
TEST_F(AnswerTest, NineteenRegistersOfUnitZeroBeforeAnyUpdate) {
    std::string expected = bytes({0x12, 0x34, 0, 0, 0, 41, 0, 3, 38});
    for (int i = 0; i < 16; ++i) expected += bytes({0xFC, 0x18});
    expected += bytes({0xFF, 0xFF, 0xFC, 0x0E, 0xFF, 0xFF});
    EXPECT_EQ(answer(modbusRequest(0x1234, 0, 6, 0, 3, 0, 19)), expected);
    EXPECT_EQ(frame.sumkon, 41);
    EXPECT_EQ(frame.sumkondata, 38);
    EXPECT_EQ(frame.exceptionCode, 0);
}

// A read that starts in unit 1 goes on into unit 2. The three maximum registers take the place of
// cells 32 to 34 and do not shift what follows: register 19 is cell 16 + 19 = 35, channel 3 of
// unit 2.
TEST_F(AnswerTest, ThirtyTwoRegistersRunFromSlaveOneIntoSlaveTwo) {
    // Bits 4 to 7 let only those channels compete. Values rise with the cell, so channel 7 wins
    // with 23 * 10 - 300 = -70, although channel 15 is higher. The answer numbers channels from 1,
    // hence the 8 below.
    store.setMask(1, 0x00F0);
    for (int cell = 16; cell < 48; ++cell) setCell(cell, static_cast<int16_t>(cell * 10 - 300));
    std::string expected = bytes({0, 7, 0, 0, 0, 67, 1, 3, 64});
    auto word = [](int v) { return bytes({(v >> 8) & 0xFF, v & 0xFF}); };
    for (int c = 0; c < 16; ++c) expected += word((16 + c) * 10 - 300);  // slave 1
    expected += word(8) + word(-70) + word(0x00F0);                      // its maximum: channel 7
    for (int c = 3; c < 16; ++c) expected += word((32 + c) * 10 - 300);  // slave 2, channels 3..15
    EXPECT_EQ(answer(modbusRequest(7, 0, 6, 1, 3, 0, 32)), expected);
}

// The same request gets two answers. With the maxima off, registers 16 to 18 of unit 0 are plain
// cells 16 to 18; with them on, they give channel number 2, its value 500 (0x01F4) and mask 3.
TEST_F(AnswerTest, CheckBox6MakesRegisters16To18TheNextSlavesChannels) {
    setCell(16, 111);
    setCell(17, -222);
    setCell(18, 333);
    store.setMask(0, 0x0003);
    setCell(1, 500);
    const std::string request = modbusRequest(1, 0, 6, 0, 3, 16, 3);
    // substr(9) drops the 7 header bytes, the function code and the byte count, leaving the
    // register data.
    EXPECT_EQ(answer(request, true).substr(9), bytes({0, 111, 0xFF, 0x22, 0x01, 0x4D}));
    EXPECT_EQ(answer(request, false).substr(9), bytes({0, 2, 0x01, 0xF4, 0, 3}));
}

// A count of 0 is a valid read with an empty data part. 125 registers give 250 data bytes and a
// length of 253, and function 4 is answered like function 3.
TEST_F(AnswerTest, CountZeroAndCount125) {
    EXPECT_EQ(answer(modbusRequest(1, 0, 6, 3, 3, 0, 0)), bytes({0, 1, 0, 0, 0, 3, 3, 3, 0}));
    const std::string big = answer(modbusRequest(1, 0, 6, 3, 4, 0, 125));
    ASSERT_EQ(big.size(), 9u + 250u);
    EXPECT_EQ(big.substr(4, 5), bytes({0, 253, 3, 4, 250}));
}

// The second identifier is 0xABCD and not 0, yet the request is served and both identifiers come
// back unchanged.
TEST_F(AnswerTest, IdentifiersAreEchoedWhateverTheyHold) {
    const std::string response = answer(modbusRequest(0xBEEF, 0xABCD, 6, 0, 3, 0, 1));
    EXPECT_EQ(response.substr(0, 6), bytes({0xBE, 0xEF, 0xAB, 0xCD, 0, 5}));
}

// The register address of a write is echoed but does not select anything: 0, 18, 100 and 300
// (bytes 1, 44) all set the mask of the addressed unit. Function 6 returns address and value,
// function 16 address and register count.
TEST_F(AnswerTest, WritesOfOneRegisterSetTheMaskWhateverTheAddress) {
    struct Case {
        const char* what;
        std::string request;
        std::string response;
    };
    const Case cases[] = {
        {"function 6 at 0", modbusRequest(0x0102, 0x0304, 6, 5, 6, 0, 3),
         bytes({1, 2, 3, 4, 0, 6, 5, 6, 0, 0, 0, 3})},
        {"function 6 at 100", modbusRequest(0x0102, 0x0304, 6, 5, 6, 100, 3),
         bytes({1, 2, 3, 4, 0, 6, 5, 6, 0, 100, 0, 3})},
        {"function 16 at 18", modbusFrame(0x0506, 5, bytes({16, 0, 18, 0, 1, 2, 0, 3})),
         bytes({5, 6, 0, 0, 0, 6, 5, 16, 0, 18, 0, 1})},
        {"function 16 at 300", modbusFrame(0x0506, 5, bytes({16, 1, 44, 0, 1, 2, 0, 3})),
         bytes({5, 6, 0, 0, 0, 6, 5, 16, 1, 44, 0, 1})},
    };
    answer(modbusRequest(1, 0, 6, 0, 3, 0, 19));  // leaves sumkon 41
    for (const Case& c : cases) {
        // Resetting the mask makes each case prove its own write, since they all write the same
        // value 3.
        store.setMask(5, kAllChannels);
        EXPECT_EQ(answer(c.request), c.response) << c.what;
        EXPECT_EQ(store.readUnit(5).maxMask, 3) << c.what;
        EXPECT_EQ(frame.sumkon, 41) << "a write leaves the read's length fields";
        EXPECT_EQ(frame.sumkondata, 38);
    }
    // From the next update on only channels 0 and 1 compete.
    store.measurement.valueTenths[5][0] = 100;
    // Channel 9 has the greatest value, 900, but mask 3 excludes it, so the maximum is channel 1
    // with 150, reported as number 2.
    store.measurement.valueTenths[5][1] = 150;
    store.measurement.valueTenths[5][9] = 900;
    store.updateRegisters(5);
    EXPECT_EQ(answer(modbusRequest(2, 0, 6, 5, 3, 16, 3)).substr(9), bytes({0, 2, 0, 150, 0, 3}));
}

// Requests the server does not serve: an exception, and nothing read or written.
struct Refused {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    std::string pdu;  // function code and data
    uint8_t exception;
};

class RefusedRequestTest : public AnswerTest, public ::testing::WithParamInterface<Refused> {};

// The store starts with all masks full, so a write that slipped through would show, even one that
// reached a unit other than 5.
TEST_P(RefusedRequestTest, ExceptionAndNothingWritten) {
    const Refused& c = GetParam();
    answer(modbusRequest(1, 0, 6, 0, 3, 0, 2));  // sumkon 7, sumkondata 4 before
    const auto function = static_cast<uint8_t>(c.pdu[0]);
    // The exception has a length of 3: unit, function with the top bit set, and code. For the
    // request 0x83 that bit is already set, so the function byte comes back as it was sent.
    EXPECT_EQ(answer(modbusFrame(0x0A0B, 5, c.pdu)),
              bytes({0x0A, 0x0B, 0, 0, 0, 3, 5, function | 0x80, c.exception}));
    EXPECT_EQ(frame.exceptionCode, c.exception);
    EXPECT_EQ(frame.sumkon, 7);
    EXPECT_EQ(frame.sumkondata, 4);
    for (int s = 0; s < kSlaveCount; ++s) EXPECT_EQ(store.readUnit(s).maxMask, kAllChannels) << s;
}

// An unsupported function is refused whatever its data. For functions 3, 4 and 6 the body must be
// exactly four bytes after the code; function 16 must carry one register, byte count 2 and two
// value bytes, with nothing after them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequestTest,
    ::testing::Values(
        Refused{"ReadCoils", bytes({1, 0, 0, 0, 8}), kIllegalFunction},
        Refused{"ReadDiscreteInputs", bytes({2, 0, 0, 0, 8}), kIllegalFunction},
        Refused{"WriteSingleCoil", bytes({5, 0, 0, 0xFF, 0}), kIllegalFunction},
        Refused{"Diagnostics", bytes({8, 0, 0, 0x12, 0x34}), kIllegalFunction},
        Refused{"WriteMultipleCoils", bytes({15, 0, 0, 0, 1, 1, 1}), kIllegalFunction},
        Refused{"ReportServerId", bytes({17}), kIllegalFunction},
        Refused{"ReadWriteRegisters", bytes({23, 0, 0, 0, 1, 0, 18, 0, 1, 2, 0, 3}), kIllegalFunction},
        Refused{"DeviceIdentification", bytes({43, 14, 1, 0}), kIllegalFunction},
        Refused{"FunctionZero", bytes({0, 0, 0, 0, 1}), kIllegalFunction},
        Refused{"FlaggedCode", bytes({0x83, 0, 0, 0, 1}), kIllegalFunction},
        Refused{"ReadWithoutItsLastByte", bytes({3, 0, 0, 0}), kIllegalDataValue},
        Refused{"ReadWithAByteMore", bytes({3, 0, 0, 0, 1, 0}), kIllegalDataValue},
        Refused{"InputReadWithoutCount", bytes({4, 0, 0}), kIllegalDataValue},
        Refused{"MaskWriteOfTheCodeAlone", bytes({6}), kIllegalDataValue},
        Refused{"MaskWriteWithAByteMore", bytes({6, 0, 18, 0, 3, 0}), kIllegalDataValue},
        Refused{"WriteOfTwoRegisters", bytes({16, 0, 18, 0, 2, 4, 0, 3, 0, 4}), kIllegalDataValue},
        Refused{"WriteOfNoRegister", bytes({16, 0, 18, 0, 0, 0}), kIllegalDataValue},
        Refused{"OneRegisterWithByteCount4", bytes({16, 0, 18, 0, 1, 4, 0, 3, 0, 4}), kIllegalDataValue},
        Refused{"OneRegisterWithByteCount1", bytes({16, 0, 18, 0, 1, 1, 3}), kIllegalDataValue},
        Refused{"OneRegisterAndAByteMore", bytes({16, 0, 18, 0, 1, 2, 0, 3, 0}), kIllegalDataValue},
        Refused{"WriteWithoutItsValue", bytes({16, 0, 18, 0, 1}), kIllegalDataValue}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.what); });

// first and count are signed so that a case can say -1; the test sends them as 16-bit words, where
// -1 becomes 0xFFFF.
struct OutOfTables {
    const char* what;
    uint8_t unit;
    uint8_t function;
    int16_t first;
    int16_t count;
    bool maxRegistersOff;
    uint8_t exception;  // 0: answered normally
};

class AnswerLimitsTest : public AnswerTest, public ::testing::WithParamInterface<OutOfTables> {};

TEST_P(AnswerLimitsTest, ExceptionOnlyOutsideTheTables) {
    const OutOfTables c = GetParam();
    answer(modbusRequest(1, 0, 6, 0, 3, 0, 2));  // sumkon 7, sumkondata 4 before
    const std::string response =
        answer(modbusRequest(0x0A0B, 0x0C0D, 6, c.unit, c.function, static_cast<uint16_t>(c.first),
                             static_cast<uint16_t>(c.count)),
               c.maxRegistersOff);
    EXPECT_EQ(frame.exceptionCode, c.exception);
    // Byte 7 is the function code, right after the header. A served case checks only that its flag
    // is clear, and returns early because a successful read sets new length fields.
    if (c.exception == 0) {
        EXPECT_NE(static_cast<uint8_t>(response[7]) & kExceptionFlag, kExceptionFlag);
        return;
    }
    EXPECT_EQ(response, bytes({0x0A, 0x0B, 0x0C, 0x0D, 0, 3, c.unit, c.function | 0x80, c.exception}));
    EXPECT_EQ(frame.sumkon, 7);
    EXPECT_EQ(frame.sumkondata, 4);
}

// With units 0 to 127 the cells are 0 to 2047. Unit 128 starts at 2048, one past the end, but
// register -16 brings it back to 2032. The count is checked first, so 300 registers of unit 200
// are a bad value and not a bad address; 127 registers make 254 bytes, which still fit the
// one-byte byte count. Register 32760 plus 20 passes the 16-bit signed limit of 32767 and must
// still be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerLimitsTest,
    ::testing::Values(OutOfTables{"unit above 127 from register 0", 128, 3, 0, 1, false, kIllegalDataAddress},
                      OutOfTables{"unit 255", 255, 4, 0, 16, false, kIllegalDataAddress},
                      OutOfTables{"maxima of unit 128", 128, 3, 16, 1, false, kIllegalDataAddress},
                      OutOfTables{"unit 128 back into the image", 128, 3, -16, 16, false, 0},
                      OutOfTables{"maxima of unit 127", 127, 3, 0, 19, false, 0},
                      OutOfTables{"past the end with CheckBox6", 127, 3, 16, 1, true, kIllegalDataAddress},
                      OutOfTables{"last cell with CheckBox6", 127, 3, 15, 1, true, 0},
                      OutOfTables{"below cell 0", 0, 3, -1, 2, false, kIllegalDataAddress},
                      OutOfTables{"unit 1 back to cell 0", 1, 3, -16, 16, false, 0},
                      OutOfTables{"far register, no overflow", 0, 3, 32760, 20, false, kIllegalDataAddress},
                      OutOfTables{"count 128", 0, 3, 0, 128, false, kIllegalDataValue},
                      OutOfTables{"negative count", 0, 3, 0, -1, false, kIllegalDataValue},
                      OutOfTables{"count checked before address", 200, 3, 0, 300, false, kIllegalDataValue},
                      OutOfTables{"count 127 in the image", 0, 3, 0, 127, false, 0},
                      OutOfTables{"count 0 of unit 255", 255, 3, 0, 0, false, 0}),
    [](const auto& paramInfo) {
        std::string name;
        // Test names allow no spaces or punctuation, so "unit 255" becomes "unit255". The
        // descriptions must stay different after this stripping.
        for (const char* p = paramInfo.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// Both writes are well formed, so only the unit is at fault: the code is 2, with functions 6 and
// 16 flagged as 0x86 and 0x90.
TEST_F(AnswerTest, MaskWritesOutsideTheTablesWriteNothing) {
    EXPECT_EQ(answer(modbusRequest(1, 0, 6, 200, 6, 0, 3)), bytes({0, 1, 0, 0, 0, 3, 200, 0x86, 2}));
    EXPECT_EQ(answer(modbusFrame(2, 128, bytes({16, 0, 18, 0, 1, 2, 0, 3}))),
              bytes({0, 2, 0, 0, 0, 3, 128, 0x90, 2}));
    for (int s = 0; s < kSlaveCount; ++s) EXPECT_EQ(store.readUnit(s).maxMask, kAllChannels) << s;
}

// The answer is appended to the string and does not replace it, so the call is made directly here:
// answer() would start a new string each time. The first answer takes 11 bytes, the second, with
// no registers, 9.
TEST_F(AnswerTest, TwoResponsesAppendInOrder) {
    std::string response;
    for (const std::string& request :
         {modbusRequest(1, 0, 6, 0, 3, 0, 1), modbusRequest(2, 0, 6, 0, 3, 0, 0)}) {
        frame.loadRequest(reinterpret_cast<const uint8_t*>(request.data()), request.size());
        answerModbusRequest(frame, store, false, ClientAccess::readWrite, 0, response);
    }
    EXPECT_EQ(response, bytes({0, 1, 0, 0, 0, 5, 0, 3, 2, 0xFC, 0x18, 0, 2, 0, 0, 0, 3, 0, 3, 0}));
}

}  // namespace
}  // namespace pelvan
