// The request and response dumps, line by line.
#include "modbus/modbus_answer.h"
#include "modbus/modbus_dump.h"
#include "support/published_values.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelvan {
namespace {

using test::modbusRequest;
using Lines = std::vector<std::string>;

// Closes each response dump, so the tests count back from it to find a dump's last lines.
const std::string kRule = "-------------------------------------";

// Drives the dump and answer functions directly, without a server or a socket. The frame is one
// object reused by all requests of a test, as on one connection, so what an earlier request leaves
// in it can be seen in a later dump. Several tests rely on that.
class DumpTest : public ::testing::Test {
protected:
    // Serves one request as a connection does with CheckBox2 checked; returns the new lines.
    Lines serve(const std::string& request, bool maxRegistersOff = false) {
        // The log keeps growing over the requests of a test; only what comes after this point is
        // returned.
        const size_t before = log.snapshot().size();
        frame.loadRequest(reinterpret_cast<const uint8_t*>(request.data()), request.size());
        // The request is dumped before it is answered and the response after, in the order in
        // which the lines are expected.
        logModbusRequest(frame, log);
        response.clear();
        answerModbusRequest(frame, store, maxRegistersOff, ClientAccess::readWrite, 0, response);
        logModbusResponse(frame, store, log);
        const Lines all = log.snapshot();
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    // The ten lines that open each response dump. The length is shown as two bytes, so 41 gives 0
    // and 41; the identifiers are the two bytes of the transaction number.
    static Lines responseHeader(int id1, int id2, int length, int unit, int code) {
        return {"",
                "WYSYLANIE",
                ">>identyfikator1: " + std::to_string(id1),
                ">>identyfikator2: " + std::to_string(id2),
                ">>Zero1: 0",
                ">>Zero2: 0",
                ">>inmodbus.sumkon.cData[HB] : " + std::to_string(length >> 8),
                ">>inmodbus.sumkon.cData[LB] : " + std::to_string(length & 0xFF),
                ">>inmodbus.adres : " + std::to_string(unit),
                ">>inmodbus.kod : " + std::to_string(code)};
    }
    static Lines join(Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    MeasurementStore store;
    EventLog log;
    inmodbus frame;
    std::string response;
};

TEST_F(DumpTest, ThreeRegistersFromRegister15OfUnit2) {
    // Cells are numbered through all units, 16 to a unit: cell 47 is register 15 of unit 2.
    test::publishCell(store, 2 * 16 + 15, 215);  // also the maximum of unit 2
    const Lines request = {"",
                           "",
                           "ODEBRANE",
                           "Identyfikator1: 1",
                           "Identyfikator2: 2",
                           "Zero1: 0",
                           "Zero22: 0",
                           "Ilosc B przychodzacych: 6",
                           "Numer slav'a: 2",
                           "Kod slav'a: 3",
                           "Pierwszy rejestr: 15",
                           "Ilosc rejestrow: 3"};
    // Length 9 is the unit, the function, the byte count and 6 bytes for three registers. The
    // DanaLH line gives the register, then the low and the high byte: 215 is 0x00D7, hence 215 and
    // 0. Registers 16 and 17 get a fixed line without their values.
    const Lines answer = join(responseHeader(1, 2, 9, 2, 3),
                              {">>inmodbus.sumkondata : 6", "Pierwszy rejestr: 15", "Ilosc rejestrow: 3",
                               "Dana 215", ">>DanaLH 15  215  0", "Dana 16,17", "Dana 16,17", kRule});
    EXPECT_EQ(serve(modbusRequest(0x0102, 0, 6, 2, 3, 15, 3)), join(request, answer));
    // The data after the nine leading bytes: the value 215, then channel number 16, as channels
    // count from 1, then the maximum 215.
    EXPECT_EQ(response.substr(9), test::bytes({0x00, 0xD7, 0x00, 16, 0x00, 0xD7}));
}

TEST_F(DumpTest, RegisterLinesShowTheImageWhateverCheckBox6Says) {
    // Cell 18 belongs to unit 1, but it is also what register 18 of unit 0 comes to when registers
    // are counted straight through the cells.
    test::publishCell(store, 18, 0x1234);
    const Lines lines = serve(modbusRequest(5, 0, 6, 0, 3, 0, 1), true);
    // An unpublished cell holds -1000, which is 0xFC18: low byte 24, high byte 252.
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"Dana -1000", ">>DanaLH 0  24  252", kRule}));
    const Lines maxima = serve(modbusRequest(5, 0, 6, 0, 3, 16, 3), true);
    // 0x1234 is 4660, with low byte 0x34 = 52 and high byte 0x12 = 18. The first 18 in the DanaLH
    // line is the register.
    EXPECT_EQ(Lines(maxima.end() - 5, maxima.end()),
              (Lines{"Dana 16,17", "Dana 16,17", "Dana 4660", ">>DanaLH 18  52  18", kRule}));
}

TEST_F(DumpTest, DiagnosticBlocksDumpALinePerWord) {
    // The last two registers of the slave block: each line names the register and gives no value.
    const Lines slave = serve(modbusRequest(5, 0, 6, 3, 3, 4102, 2));
    EXPECT_EQ(Lines(slave.end() - 3, slave.end()),
              (Lines{"Dana diagnostyczna 4102", "Dana diagnostyczna 4103", kRule}));
    const Lines gateway = serve(modbusRequest(5, 0, 6, 200, 3, 8199, 1));
    EXPECT_EQ(Lines(gateway.end() - 2, gateway.end()), (Lines{"Dana diagnostyczna 8199", kRule}));
}

TEST_F(DumpTest, RequestFieldsBytesUnsignedWordsSigned) {
    // Values with the top bit set tell the two readings apart: 0xFFFE shows as the bytes 255 and
    // 254, while the words 0xFFFF and 0x8000 show as -1 and -32768. The answer to this request
    // does not matter here.
    const Lines lines = serve(modbusRequest(0xFFFE, 0x8001, 6, 200, 3, 0xFFFF, 0x8000));
    EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 12),
              (Lines{"Identyfikator1: 255", "Identyfikator2: 254", "Zero1: 128", "Zero22: 1",
                     "Ilosc B przychodzacych: 6", "Numer slav'a: 200", "Kod slav'a: 3",
                     "Pierwszy rejestr: -1", "Ilosc rejestrow: -32768"}));
}

TEST_F(DumpTest, FunctionSixShowsTheMaskSignedAndTheLastReadsLength) {
    // The first request on this frame: no read has left a length yet, so the header shows 0. The
    // first 12 lines, skipped below, are the request's dump.
    const Lines first = serve(modbusRequest(3, 0, 6, 4, 6, 7, 0xFFFF));
    EXPECT_EQ(Lines(first.begin() + 12, first.end()),
              join(responseHeader(0, 3, 0, 4, 6),
                   {">>inmodbus.sumkondata : 4", "Pierwsza dana: 7", "Druga dana, maska: -1", kRule}));
    // A read of 19 registers leaves 3 + 2 * 19 = 41 in the record. The mask write that follows
    // does not replace it, so its dump shows 41.
    serve(modbusRequest(1, 0, 6, 0, 3, 0, 19));
    const Lines after = serve(modbusRequest(3, 0, 6, 4, 6, 7, 3));
    EXPECT_EQ(Lines(after.begin() + 12, after.end()),
              join(responseHeader(0, 3, 41, 4, 6),
                   {">>inmodbus.sumkondata : 4", "Pierwsza dana: 7", "Druga dana, maska: 3", kRule}));
}

TEST_F(DumpTest, FunctionSixteenOfOneRegisterShowsTheMaskAsFunctionSix) {
    serve(modbusRequest(1, 0, 6, 0, 3, 0, 19));  // sumkon 41
    // Function 16 with register 18, count 1, byte count 2 and the value 0xFFF0, shown as -16. With
    // the unit these are the 9 bytes the length counts.
    const Lines lines = serve(test::modbusFrame(0x0708, 4, test::bytes({16, 0, 18, 0, 1, 2, 0xFF, 0xF0})));
    EXPECT_EQ(Lines(lines.begin() + 7, lines.end()),
              join({"Ilosc B przychodzacych: 9", "Numer slav'a: 4", "Kod slav'a: 16", "Pierwszy rejestr: 18",
                    "Ilosc rejestrow: 1"},
                   join(responseHeader(7, 8, 41, 4, 16), {">>inmodbus.sumkondata : 4", "Pierwsza dana: 18",
                                                          "Druga dana, maska: -16", kRule})));
}

TEST_F(DumpTest, FieldsAShortRequestLacksShowAsZero) {
    // Leaves register 5 and count 7 in the frame, so the zeros expected below can't be mistaken
    // for values that were there anyway.
    serve(modbusRequest(1, 0, 6, 0, 3, 5, 7));
    // Only a function code: the length of 2 covers the unit and the function, with no register or
    // count behind them.
    const Lines lines = serve(test::modbusFrame(0x0102, 9, test::bytes({17})));
    EXPECT_EQ(Lines(lines.begin() + 7, lines.end()),
              join({"Ilosc B przychodzacych: 2", "Numer slav'a: 9", "Kod slav'a: 17", "Pierwszy rejestr: 0",
                    "Ilosc rejestrow: 0"},
                   join(responseHeader(1, 2, 3, 9, 17 | 0x80), {"Wyjatek: 1", kRule})));
}

TEST_F(DumpTest, FunctionFourHasNoRegisterLines) {
    // Length 7 is 3 + 2 * 2 for two registers. After the header comes the closing rule at once,
    // where function 3 would list its registers.
    const Lines lines = serve(modbusRequest(0x0304, 0, 6, 1, 4, 0, 2));
    EXPECT_EQ(Lines(lines.begin() + 12, lines.end()), join(responseHeader(3, 4, 7, 1, 4), {kRule}));
}

TEST_F(DumpTest, ExceptionShowsTheSentHeaderAndItsCode) {
    serve(modbusRequest(1, 0, 6, 0, 3, 0, 19));  // sumkon 41 stays in the record
    // Count 200 is over the limit of a read. The dump shows length 3 and function 0x83, as sent,
    // not the 41 of the read before.
    const Lines lines = serve(modbusRequest(0x0506, 0, 6, 0, 3, 0, 200));
    EXPECT_EQ(Lines(lines.begin() + 12, lines.end()),
              join(responseHeader(5, 6, 3, 0, 0x83), {"Wyjatek: 3", kRule}));
    // The exception leaves the recorded length alone, so a later write's dump still shows that of
    // the last answered read.
    EXPECT_EQ(frame.sumkon, 41);
}

TEST_F(DumpTest, MaskRegisterOfTheLastSlaveHasNoCellToShow) {
    // Counted through the cells, register 18 of unit 127 would be 127 * 16 + 18 = 2050, past the
    // last cell, 2047. The dump therefore prints a fixed line, where unit 0 shows the value of
    // cell 18.
    const Lines lines = serve(modbusRequest(1, 0, 6, 127, 3, 15, 4));
    EXPECT_EQ(Lines(lines.end() - 6, lines.end()), (Lines{"Dana -1000", ">>DanaLH 15  24  252", "Dana 16,17",
                                                          "Dana 16,17", "Dana 18 maska", kRule}));
}

}  // namespace
}  // namespace pelvan
