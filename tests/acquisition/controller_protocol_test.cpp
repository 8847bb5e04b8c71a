/*
 * Checks how a controller's reply header line is recognised and split into a record count, a line
 * count digit and a first slave number. A table of lines runs through parseReplyHeader, each
 * paired with the fields it must give or with an empty optional when it must be rejected. A
 * separate test covers isReplyHeader, which looks at the beginning of the line only.
 */
#include "acquisition/controller_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelvan {
namespace {

struct HeaderCase {
    // Also the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::string line;
    std::optional<ReplyHeader> expected;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

std::optional<ReplyHeader> fields(int records, int lines, int first) {
    return ReplyHeader{records, lines, first};
}

class ReplyHeaderCases : public testing::TestWithParam<HeaderCase> {};

TEST_P(ReplyHeaderCases, Parse) {
    const HeaderCase& c = GetParam();
    const auto header = parseReplyHeader(c.line);
    // Stops on a mismatch, so the comparisons below never read an empty expected value.
    ASSERT_EQ(header.has_value(), c.expected.has_value());
    if (!header) return;
    EXPECT_EQ(header->recordCount, c.expected->recordCount);
    EXPECT_EQ(header->lineCountDigit, c.expected->lineCountDigit);
    EXPECT_EQ(header->firstSlave, c.expected->firstSlave);
}

// The count is the third character's code minus that of '0', with no range check: '?' gives 63 -
// 48 = 15, '!' gives 33 - 48 = -15, and byte 0xff, taken as unsigned, gives 207. That literal is
// split because the hex escape would otherwise swallow the following 1. The slave field must end
// in a semicolon within ten characters, so nine digits fit and ten do not.
INSTANTIATE_TEST_SUITE_P(
    Header, ReplyHeaderCases,
    testing::Values(HeaderCase{"TwoRecordsOneLine", "R 21'C;5;", fields(2, 1, 5)},
                    HeaderCase{"TwoRecordsTwoLines", "R 22'C;5;", fields(2, 2, 5)},
                    HeaderCase{"TwoDigitSlave", "R 91'C;12;tail", fields(9, 1, 12)},
                    HeaderCase{"NoRecords", "R 01'C;0;", fields(0, 1, 0)},
                    HeaderCase{"CountNotADigit", "R ?1'C;5;", fields(15, 1, 5)},
                    HeaderCase{"CountBelowZero", "R !1'C;5;", fields(-15, 1, 5)},
                    HeaderCase{"CountFromHighByte",
                               "R \xff"
                               "1'C;5;",
                               fields(207, 1, 5)},
                    HeaderCase{"SlaveOutsideTables", "R 21'C;200;", fields(2, 1, 200)},
                    HeaderCase{"NegativeSlave", "R 21'C;-3;", fields(2, 1, -3)},
                    HeaderCase{"NineDigitsFitTheField", "R 21'C;123456789;", fields(2, 1, 123456789)},
                    HeaderCase{"FirstMarkCounts", "R 21'C;5;'C;9;", fields(2, 1, 5)},
                    HeaderCase{"NoMarkFieldFromCharacterThree", "R 215;x", fields(2, 1, 215)},
                    HeaderCase{"NoMarkNoInteger", "R 21 9;", std::nullopt},
                    HeaderCase{"NoSemicolonInTenCharacters", "R 21'C;1234567890;", std::nullopt},
                    HeaderCase{"NoSemicolonAtAll", "R 21'C;5", std::nullopt},
                    HeaderCase{"EmptySlaveField", "R 21'C;;", std::nullopt},
                    HeaderCase{"SlaveNotAnInteger", "R 21'C;x;", std::nullopt},
                    HeaderCase{"SlaveTooLargeForAnInteger", "R 21'C;99999999999", std::nullopt},
                    HeaderCase{"ThreeCharacters", "R 2", std::nullopt},
                    HeaderCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<HeaderCase>& paramInfo) { return paramInfo.param.name; });

// A bare "R" passes here, while the table above rejects "R 2": passing this check does not mean
// that the line parses.
TEST(ReplyHeader, OnlyALineBeginningWithRIsAHeader) {
    EXPECT_TRUE(isReplyHeader("R 21'C;5;"));
    EXPECT_TRUE(isReplyHeader("R"));
    EXPECT_FALSE(isReplyHeader(""));
    EXPECT_FALSE(isReplyHeader("r 21'C;5;"));
    EXPECT_FALSE(isReplyHeader("V1900"));
}

}  // namespace
}  // namespace pelvan
