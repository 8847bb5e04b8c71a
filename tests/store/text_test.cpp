/*
 * Checks the conversions between text and numbers and the reading and writing of text files. The
 * number tests set the decimal separator through a guard that restores the former one at the end
 * of its scope. The file tests each use a directory of their own and handle raw bytes on one side,
 * so that line endings and byte-order marks are tested as they stand on disk.
 */
#include "errors.h"
#include "number_text.h"
#include "text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelvan;

namespace {

struct SeparatorGuard {
    // The former separator is saved before the body sets the new one, so the order of these two
    // steps matters.
    explicit SeparatorGuard(char sep) : saved(decimalSeparator()) { setDecimalSeparator(sep); }
    ~SeparatorGuard() { setDecimalSeparator(saved); }
    char saved;
};

// Call this only inside a running test, since it needs the current test's name. The same seed and
// name give the same path again, so leftovers are removed first.
std::filesystem::path tempDir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("pelvan-text-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the caller reads it.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(NumberText, Integers) {
    EXPECT_EQ(parseInteger("3999"), 3999);
    EXPECT_EQ(parseInteger(" -12 "), -12);
    EXPECT_EQ(parseInteger("+7"), 7);
    // The whole text must be one number with at most one sign: "12a" fails instead of giving 12.
    for (const char* bad : {"", " ", "abc", "12a", "1.5", "99999999999", "--1", "+-5", "+", "-"})
        EXPECT_THROW(parseInteger(bad), ConversionError) << bad;
}

TEST(NumberText, DecimalsFollowTheRegionalSeparator) {
    {
        SeparatorGuard guard('.');
        EXPECT_DOUBLE_EQ(parseDecimal("-0.4"), -0.4);
        EXPECT_DOUBLE_EQ(parseDecimal("2"), 2.0);
        EXPECT_DOUBLE_EQ(parseDecimal("1e3"), 1000.0);
        EXPECT_THROW(parseDecimal("0,5"), ConversionError);
        EXPECT_THROW(parseDecimal(""), ConversionError);
        EXPECT_THROW(parseDecimal("x"), ConversionError);
        for (const char* notFinite : {"inf", "-inf", "nan", "NAN", "1e999", "+-1.5", "+"})
            EXPECT_THROW(parseDecimal(notFinite), ConversionError) << notFinite;
        EXPECT_DOUBLE_EQ(parseDecimal("-.5"), -0.5);
        EXPECT_EQ(formatGeneral(21.5), "21.5");
    }
    // The guard of the block above has already ended, so this one saves the separator the test
    // began with.
    SeparatorGuard guard(',');
    EXPECT_DOUBLE_EQ(parseDecimal("0,5"), 0.5);
    EXPECT_THROW(parseDecimal("0.5"), ConversionError);
    EXPECT_EQ(formatGeneral(21.5), "21,5");
    EXPECT_EQ(formatGeneral(-100), "-100");
    EXPECT_EQ(formatGeneral(25.0), "25");
    EXPECT_EQ(formatGeneral(25.45), "25,45");
    // The sum is slightly more than 0.3 as a double; the format rounds that away and drops
    // trailing zeros.
    EXPECT_EQ(formatGeneral(0.1 + 0.2), "0,3");
    EXPECT_EQ(formatGeneral(1e20), "1E20");
    EXPECT_EQ(formatGeneral(1e-7), "1E-7");
}

TEST(TextFile, LineEndingsAndByteOrderMarks) {
    const auto dir = tempDir();
    struct Case {
        const char* name;
        // The UTF-16 rows contain zero bytes and therefore pass an explicit length. Lines are
        // expected as UTF-8, so the unit 0x00F3 becomes the two bytes C3 B3.
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lf and cr", "a\nb\rc", {"a", "b", "c"}},
        {"empty lines kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"empty file", "", {}},
        {"utf8 bom", "\xEF\xBB\xBFz\xC3\xB3\r\n", {"z\xC3\xB3"}},
        {"utf16le bom", std::string("\xFF\xFE" "a\0\r\0\n\0\xF3\0", 10), {"a", "\xC3\xB3"}},
        {"utf16be bom", std::string("\xFE\xFF\0a\0\n\0b", 8), {"a", "b"}},
    };
    for (const auto& tc : cases) {
        writeBytes(dir / "f.txt", tc.bytes);
        EXPECT_EQ(readTextLines((dir / "f.txt").string()), tc.lines) << tc.name;
    }
    EXPECT_THROW(readTextLines((dir / "missing.txt").string()), FileError);
    EXPECT_THROW(readTextLines(dir.string()), FileError);
}

TEST(TextFile, WritesCrLfAndReplacesAtomically) {
    const auto dir = tempDir();
    const auto path = (dir / "out.txt").string();
    writeTextLines(path, {"one", "", "three"});
    EXPECT_EQ(readBytes(path), "one\r\n\r\nthree\r\n");
    writeTextLines(path, {"new"});
    EXPECT_EQ(readBytes(path), "new\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_THROW(writeTextLines((dir / "no-such-dir" / "x.txt").string(), {"x"}), FileError);
    EXPECT_EQ(readBytes(path), "new\r\n");
}
