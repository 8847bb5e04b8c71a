/*
 * Tests the text helpers: parsing and formatting numbers, showing raw bytes in printable form, and
 * reading and writing text files. Many tests walk a table that sets input bytes beside the
 * expected result. The file tests work in scratch directories, and the tests of writing run for
 * both writers in kWriters, so that the flushed and the unflushed form are held to the same
 * behaviour. The decimal separator is state kept outside the parse and format calls, so a guard
 * puts it back after each change.
 */
#include "base/errors.h"
#include "base/number_text.h"
#include "base/printable_text.h"
#include "support/scratch_directory.h"
#include "base/text_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using namespace pelvan;

namespace {

// Sets the decimal separator for one scope and restores the old one on the way out, also when an
// exception ends the test. The old value is read in the initializer, before the constructor body
// overwrites it.
struct SeparatorGuard {
    explicit SeparatorGuard(char sep) : saved(decimalSeparator()) { setDecimalSeparator(sep); }
    ~SeparatorGuard() { setDecimalSeparator(saved); }
    char saved;
};

using pelvan::test::readBytes;
using pelvan::test::ScratchDirectory;
using pelvan::test::writeBytes;

}  // namespace

TEST(NumberText, Integers) {
    EXPECT_EQ(parseInteger("3999"), 3999);
    EXPECT_EQ(parseInteger(" -12 "), -12);
    EXPECT_EQ(parseInteger("+7"), 7);
    // One leading sign is accepted, as in "+7", but not two signs or a sign alone. Text left over
    // after the digits is an error, and so is 99999999999, which does not fit in 32 bits.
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
        // 1e999 is well formed but too large for a double. Words such as "inf" and "nan", which
        // strtod would accept, are refused as well, so a parsed value is finite.
        for (const char* notFinite : {"inf", "-inf", "nan", "NAN", "1e999", "+-1.5", "+"})
            EXPECT_THROW(parseDecimal(notFinite), ConversionError) << notFinite;
        EXPECT_DOUBLE_EQ(parseDecimal("-.5"), -0.5);
        EXPECT_EQ(formatGeneral(21.5), "21.5");
    }
    SeparatorGuard guard(',');
    EXPECT_DOUBLE_EQ(parseDecimal("0,5"), 0.5);
    EXPECT_THROW(parseDecimal("0.5"), ConversionError);
    EXPECT_EQ(formatGeneral(21.5), "21,5");
    EXPECT_EQ(formatGeneral(-100), "-100");
    EXPECT_EQ(formatGeneral(25.0), "25");
    EXPECT_EQ(formatGeneral(25.45), "25,45");
    // The sum is 0.30000000000000004 as a double; the format rounds to fewer digits, which hides
    // the error.
    EXPECT_EQ(formatGeneral(0.1 + 0.2), "0,3");
    EXPECT_EQ(formatGeneral(1e20), "1E20");
    // The exponent has no padding zero, where printf would write 1E-07.
    EXPECT_EQ(formatGeneral(1e-7), "1E-7");
}

TEST(PrintableText, EscapesWhatIsNotPrintableAndKeepsUtf8) {
    const struct {
        const char* name;
        // A std::string with an explicit length, because a case may hold a NUL byte that would end
        // a C string early.
        std::string text;
        std::string shown;
    } cases[] = {
        {"printable ASCII", "abc 1.5 ~!'\"\\", "abc 1.5 ~!'\"\\"},
        {"empty", "", ""},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"tab, CR, LF", "\t\r\n", "\\x09\\x0D\\x0A"},
        {"escape and DEL", "\x1B[0m\x7F", "\\x1B[0m\\x7F"},
        {"Polish letters", "\xC4\x85\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B\xC5\xBA\xC5\xBC\xC4\x86",
         "\xC4\x85\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B\xC5\xBA\xC5\xBC\xC4\x86"},
        {"three and four bytes", "\xE2\x82\xAC \xF0\x9F\x99\x82", "\xE2\x82\xAC \xF0\x9F\x99\x82"},
        {"Windows-1250 letters", "\xB9\xEA\xB3", "\\xB9\\xEA\\xB3"},
        {"lone continuation", "\x80z", "\\x80z"},
        {"cut sequence at the end", "a\xC5", "a\\xC5"},
        {"cut three-byte sequence", "\xE2\x82z", "\\xE2\\x82z"},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"C1 control",
         "\xC2\x9B"
         "2J\xC2\xA0",
         "\\xC2\\x9B"
         "2J\xC2\xA0"},
        {"0xFF", "\xFF", "\\xFF"},
    };
    // Bytes that do not form valid UTF-8 are escaped one by one, and the text after them is kept:
    // E2 82 followed by z gives two escapes and the z. Valid UTF-8 is not enough, though: C2 9B
    // encodes a control character and is escaped, while C2 A0 stays.
    for (const auto& c : cases) {
        EXPECT_EQ(printableText(c.text), c.shown) << c.name;
        // A backslash is not escaped itself, so a second pass changes nothing. The price is that
        // an escaped NUL and the typed text \x00 look the same.
        EXPECT_EQ(printableText(c.shown), c.shown) << c.name << ": shown as it is";
    }
}

TEST(NumberText, MessagesQuoteTheTextEscaped) {
    const struct {
        std::string text;
        const char* quoted;
    } cases[] = {
        {"1\t2", "'1\\x092'"}, {std::string("\0", 1), "'\\x00'"}, {"\xFF\xC5\xBC", "'\\xFF\xC5\xBC'"}};
    for (const auto& c : cases) {
        // The unary plus turns each lambda into a plain function pointer; without it the two would
        // have different types and could not share one list.
        for (const auto parse : {+[](std::string_view t) { (void)parseInteger(t); },
                                 +[](std::string_view t) { (void)parseDecimal(t); }}) {
            try {
                parse(c.text);
                ADD_FAILURE() << c.quoted << ": no error";
            } catch (const ConversionError& e) {
                // rfind with position 0 matches only at the start, so the message must begin with
                // the quoted text.
                EXPECT_EQ(std::string(e.what()).rfind(c.quoted, 0), 0u) << e.what();
            }
        }
    }
}

TEST(TextFile, LineEndingsAndByteOrderMarks) {
    const ScratchDirectory dir("text");
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lf and cr", "a\nb\rc", {"a", "b", "c"}},
        {"empty lines kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"empty file", "", {}},
        {"utf8 bom", "\xEF\xBB\xBFz\xC3\xB3\r\n", {"z\xC3\xB3"}},
        {"utf16le bom",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0\xF3\0",
                     10),
         {"a", "\xC3\xB3"}},
        {"utf16be bom", std::string("\xFE\xFF\0a\0\n\0b", 8), {"a", "b"}},
    };
    // CR LF, a lone LF and a lone CR each end one line, and a line end at the end of the file adds
    // no empty line. The UTF-16 cases need their lengths spelled out: 10 is the 2-byte mark plus
    // four 2-byte units.
    for (const auto& tc : cases) {
        writeBytes(dir / "f.txt", tc.bytes);
        EXPECT_EQ(readTextLines((dir / "f.txt").string()), tc.lines) << tc.name;
    }
    EXPECT_THROW(readTextLines((dir / "missing.txt").string()), FileError);
    try {
        // The name holds a carriage return between "miss" and "ing", and the byte 0x01; the
        // message must show both escaped.
        readTextLines((dir / "miss\ring\x01.txt").string());
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("miss\\x0Ding\\x01.txt\""), std::string::npos) << e.what();
    }
    // POSIX systems let a directory be opened for reading and fail only at the read, so checking
    // the open alone would miss this.
    EXPECT_THROW(readTextLines(dir.path().string()), FileError);
}

TEST(TextFile, BoundedReadRefusesAFileJustPastEitherBound) {
    const ScratchDirectory dir("text");
    const auto path = (dir / "f.txt").string();
    const struct {
        std::string bytes;
        // Both bounds are inclusive: "ab", "cd" with their line ends are 8 bytes and 2 lines,
        // which {8, 2} admits and {7, 2} refuses. A last line without a line end still counts as a
        // line, and a lone "\n" is one empty line.
        TextFileBounds bounds;
        bool refused;
    } cases[] = {
        {"ab\r\ncd\r\n", {8, 2}, false},
        {"ab\r\ncd\r\n", {7, 2}, true},
        {"ab\r\ncd\r\n", {8, 1}, true},
        {"ab\r\ncd", {6, 2}, false},
        {"ab\r\ncd", {6, 1}, true},
        {"\xEF\xBB\xBF"
         "ab",
         {5, 1},
         false},  // the byte-order mark counts as stored
        {"\xEF\xBB\xBF"
         "ab",
         {4, 1},
         true},
        {"", {0, 0}, false},
        {"\n", {1, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " within " + std::to_string(c.bounds.maxBytes) +
                     " bytes, " + std::to_string(c.bounds.maxLines) + " lines");
        writeBytes(path, c.bytes);
        if (c.refused)
            EXPECT_THROW(readBoundedTextLines(path, c.bounds), FileError);
        else
            EXPECT_EQ(readBoundedTextLines(path, c.bounds), readTextLines(path));
    }
}

namespace {

// Both forms of the atomic write: the settings files' (flushed to the disk) and the log's.
const struct Writer {
    const char* name;
    void (*write)(const std::string&, const std::vector<std::string>&);
} kWriters[] = {{"durable", writeTextLinesDurably}, {"not flushed", writeTextLines}};

// The names in `dir`, sorted.
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, and the tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(TextFile, WritesCrLfAndReplacesAtomically) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const ScratchDirectory dir("text");
        const auto path = (dir / "out.txt").string();
        writer.write(path, {"one", "", "three"});
        EXPECT_EQ(readBytes(path), "one\r\n\r\nthree\r\n");
        writer.write(path, {"new"});
        EXPECT_EQ(readBytes(path), "new\r\n");
        writer.write(path, {});
        // No lines give an empty file, not a single line end.
        EXPECT_EQ(readBytes(path), "");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.txt"});
        EXPECT_THROW(writer.write((dir / "no-such-dir" / "x.txt").string(), {"x"}), FileError);
        // The failed write neither created the missing folder nor left anything beside the old
        // file.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.txt"});
    }
}

#ifndef _WIN32  // POSIX permission bits: Windows keeps only a read-only attribute
// The new content arrives in another file that is renamed over the old one, so the mode has to be
// carried over. A mode given at creation also passes through the umask: under 022, 0664 would come
// out as 0644.
TEST(TextFile, RewriteKeepsThePermissionBits) {
    namespace fs = std::filesystem;
    const fs::perms modes[] = {fs::perms(0640), fs::perms(0600), fs::perms(0444), fs::perms(0664)};
    for (const Writer& writer : kWriters) {
        for (const fs::perms mode : modes) {
            SCOPED_TRACE(std::string(writer.name) + " " + std::to_string(static_cast<int>(mode)));
            const ScratchDirectory dir("text");
            const auto path = (dir / "Pelvan.txt").string();
            writeBytes(path, "old\r\n");
            // Set after the first write, since 0444 would stop an ordinary user from opening the
            // file to fill it. The rewrite can still replace such a file, because a rename needs
            // write permission on the folder.
            fs::permissions(path, mode);
            writer.write(path, {"new"});
            EXPECT_EQ(fs::status(path).permissions(), mode);
            EXPECT_EQ(readBytes(path), "new\r\n");
        }
    }
}

#endif

TEST(TextFile, FailedRenameLeavesNoTemporaryFile) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const ScratchDirectory dir("text");
        // A file cannot be renamed over a directory, so the write gets as far as its last step and
        // then has to clean up.
        std::filesystem::create_directories(dir / "out.txt" / "inside");  // cannot be replaced
        EXPECT_THROW(writer.write((dir / "out.txt").string(), {"x"}), FileError);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.txt"});
        EXPECT_TRUE(std::filesystem::is_directory(dir / "out.txt" / "inside"));
    }
}

#ifndef _WIN32
// The disk fills up in the middle of the write (a file size limit here): the old file stays
// whole and the temporary file goes. In a child process, whose limit does not reach the tests.
TEST(TextFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    constexpr rlim_t kFileSizeLimit = 4096;
    constexpr int kAsExpected = 0, kNoError = 1;
    // Each line takes 102 bytes with its CR LF, 102000 in all, so the limit of 4096 is hit
    // partway.
    const std::vector<std::string> large(1000, std::string(100, 'n'));
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const ScratchDirectory dir("text");
        const auto path = (dir / "out.txt").string();
        writeBytes(path, "old\r\n");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
            // Soft and hard limit together; an ordinary process cannot raise the hard one again.
            const rlimit limit{kFileSizeLimit, kFileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Both ways out use _exit, which runs no destructors: the child must not delete the
            // scratch directory the parent is about to inspect, nor go on with the remaining
            // tests.
            try {
                writer.write(path, large);
            } catch (const FileError&) {
                ::_exit(kAsExpected);
            }
            ::_exit(kNoError);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit; a child killed by a signal
        // stops the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
        EXPECT_EQ(readBytes(path), "old\r\n");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.txt"});
    }
}
#endif
