/*
 * Pins down how the seven settings are read from and written to a text file with one value per
 * line. Loading returns false and gives the defaults when there is no file, true when seven lines
 * could be read, and throws otherwise, with the fields before the bad line already replaced.
 * Saving ends lines with CRLF and goes through a temporary file beside the target, so the failure
 * tests put an obstacle at that name and then compare the old bytes. Each test works on Pelvan.txt
 * in its own scratch directory.
 */
#include "files/parameters_file.h"

#include "base/errors.h"
#include "base/printable_text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelvan;

namespace {

class ParametersFileTest : public test::TempDirTest {
protected:
    // Fields that differ from the defaults, so that a field left alone shows.
    static Parameters previous() { return {"p1", "p2", "p3", "p4", "p5", "p6", true}; }
    // path() reads the base's dir, which is ready here because base members are built first.
    const std::string file = path("Pelvan.txt");
};

}  // namespace

TEST_F(ParametersFileTest, MissingFileGivesTheDefaults) {
    Parameters fields = previous();
    EXPECT_FALSE(loadParameters(file, fields));
    EXPECT_EQ(fields, Parameters{});
    EXPECT_EQ(fields.controllerPort, "3999");
    EXPECT_EQ(fields.address, "192.168.0.210");
    EXPECT_FALSE(fields.maxRegistersOff);
    // Loading must not create the file as a side effect; only a save writes it.
    EXPECT_FALSE(exists("Pelvan.txt"));
}

TEST_F(ParametersFileTest, SavedFieldsReadBackUnchecked) {
    const Parameters saved{"4000", "abc", "", "12,5", "502", "plc-host", true};
    saveParameters(file, saved);
    // The empty third field still takes a line of its own. Without it the later values would move
    // up and be read into the wrong fields.
    EXPECT_EQ(readBytes("Pelvan.txt"), "4000\r\nabc\r\n\r\n12,5\r\n502\r\nplc-host\r\n1\r\n");
    Parameters loaded;
    EXPECT_TRUE(loadParameters(file, loaded));
    EXPECT_EQ(loaded, saved);
}

TEST_F(ParametersFileTest, AnyNonzeroIntegerOnLineSevenChecksAndSavesAsOne) {
    const struct {
        const char* line7;
        bool checked;
    } cases[] = {{"2", true}, {"-1", true}, {" 1 ", true}, {"0", false}, {"+0", false}};
    for (const auto& c : cases) {
        // Written with bare LF, so the comparison after the save also shows the line ends turning
        // into CRLF.
        writeBytes("Pelvan.txt", std::string("1\n2\n3\n4\n5\n6\n") + c.line7 + "\n");
        Parameters fields;
        ASSERT_TRUE(loadParameters(file, fields)) << c.line7;
        EXPECT_EQ(fields.maxRegistersOff, c.checked) << c.line7;
        saveParameters(file, fields);
        // The number itself is not kept: "2" and "-1" both come back as "1", and "+0" as "0".
        EXPECT_EQ(readBytes("Pelvan.txt"),
                  std::string("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n") + (c.checked ? "1" : "0") + "\r\n")
            << c.line7;
    }
}

TEST_F(ParametersFileTest, BadFileStopsAtTheBadLineKeepingEarlierLinesAndOldFields) {
    const struct {
        std::string bytes;
        int linesTaken;   // fields filled from the file before the failure
        bool conversion;  // line 7 not an integer (else: too few lines)
    } cases[] = {
        {"", 0, false},
        {"a1\r\n", 1, false},
        {"a1\r\na2\r\na3\r\n", 3, false},
        {"a1\na2\na3\na4\na5\na6\n", 6, false},
        {"a1\na2\na3\na4\na5\na6\nyes\n", 6, true},
        {"a1\na2\na3\na4\na5\na6\n\n", 6, true},
        {"a1\na2\na3\na4\na5\na6\n1.0\n", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        writeBytes("Pelvan.txt", c.bytes);
        // Starts from the old values anew for each case, since a failed load leaves the fields
        // partly replaced.
        Parameters fields = previous();
        if (c.conversion)
            EXPECT_THROW(loadParameters(file, fields), ConversionError);
        else
            EXPECT_THROW(loadParameters(file, fields), FileError);

        const Parameters old = previous();
        // In the order of the file's lines, so that texts[i] is the field filled from line i + 1.
        const std::string Parameters::*texts[] = {
            &Parameters::controllerPort, &Parameters::firstConnectDelay, &Parameters::activeConnectDelay,
            &Parameters::readDelay,      &Parameters::modbusPort,        &Parameters::address};
        for (int i = 0; i < 6; ++i) {
            // With "a1\r\na2\r\na3\r\n" three lines are taken: i = 2 expects "a3" from the file, i
            // = 3 still expects the old "p4".
            const std::string expected = i < c.linesTaken ? "a" + std::to_string(i + 1) : old.*texts[i];
            EXPECT_EQ(fields.*texts[i], expected) << "line " << i + 1;
        }
        // previous() sets it to true and the default is false, so a reset to the defaults would
        // show here.
        EXPECT_TRUE(fields.maxRegistersOff) << "line 7 keeps its old state";
    }
}

// Messages say what is wrong (how many lines, line 7 and its text) in Polish and what to do;
// the caller leads with the file. The bytes they quote are escaped when they are not
// printable: never raw control bytes or broken UTF-8 in a message box or on stderr.
TEST_F(ParametersFileTest, ErrorsSayWhatIsWrongWithOutsideTextEscaped) {
    const std::string kLines = "1\n2\n3\n4\n5\n6\n";
    const std::string kTooFew =
        ", a powinien mieć 7, po jednym na ustawienie. Uzupełnij brakujące wiersze albo usuń plik";
    const std::string kLine7 =
        "' is not a valid integer value. Wpisz w nim 0 (maksima wysyłane klientom Modbus) albo 1";
    // Some literals are split on purpose: "\0" followed by 2 would be read as one octal escape,
    // and "\xC5" followed by a as one longer hex escape. Texts with a NUL also need their length
    // given, or the string would end there. The last case shows that one broken sequence changes
    // the reading of the whole text: 0xC5 is then a Windows-1250 letter and comes out as the two
    // bytes C4 B9.
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;  // the message's start
    } cases[] = {
        {"no line", "", "ma 0 wierszy" + kTooFew},
        {"one line", "1\n", "ma 1 wiersz" + kTooFew},
        {"three lines", "1\n2\n3\n", "ma 3 wiersze" + kTooFew},
        {"five lines", "1\n2\n3\n4\n5\n", "ma 5 wierszy" + kTooFew},
        {"word", kLines + "x\n", "wiersz 7: 'x" + kLine7},
        // Not UTF-8, so Windows-1250: 0xFF and 0xFE are letters there; control bytes stay escaped.
        {"binary bytes", kLines + std::string("\x01\x02\xFF\xFE", 4),
         "wiersz 7: '\\x01\\x02\xCB\x99\xC5\xA3" + kLine7},
        {"a NUL",
         kLines + std::string("1\0"
                              "2",
                              3),
         "wiersz 7: '1\\x002" + kLine7},
        {"a tab inside", kLines + "1\t2\n", "wiersz 7: '1\\x092" + kLine7},
        {"an escape sequence", kLines + "\x1B[2J\n", "wiersz 7: '\\x1B[2J" + kLine7},
        {"Polish letters kept", kLines + "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n",
         "wiersz 7: 'za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87" + kLine7},
        {"not UTF-8: Windows-1250",
         kLines + "\xC5"
                  "a\xE2\x82\n",
         "wiersz 7: '\xC4\xB9"
         "a\xC3\xA2\xE2\x80\x9A" +
             kLine7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("Pelvan.txt", c.bytes);
        // Fresh defaults will do here, as only the message is checked.
        Parameters fields;
        try {
            loadParameters(file, fields);
            // Reached only when the load did not throw. Without it a case that raises no error
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {  // FileError or ConversionError, as tested above
            const std::string message = e.what();
            // A search limited to position 0 is a test for a prefix; the rest of the message is
            // left open.
            EXPECT_EQ(message.rfind(c.shown, 0), 0u) << message;
            // printableText changes only what needs escaping, so a message that comes back the
            // same holds no raw byte.
            EXPECT_EQ(printableText(message), message) << "a byte not printable";
        }
    }
}

TEST_F(ParametersFileTest, ByteOrderMarksAndLineEnds) {
    // UTF-16 with the low byte first, after its byte order mark. The bytes 05 01 are U+0105, which
    // is C4 85 in UTF-8, hence the address expected below. The literal is cut after each line so
    // that no "\0" runs into the digit that follows it.
    static const char utf16leBytes[] =
        "\xFF\xFE"
        "1\0\r\0"
        "2\0\r\0"
        "3\0\r\0"
        "4\0\r\0"
        "5\0\r\0"
        "h\0"
        "\x05\x01"
        "\r\0"
        "1\0\r\0";
    // The length is given because the text is full of NULs. The 1 taken off is the terminator
    // added by the compiler; the last character's own zero byte stays.
    const std::string utf16le(utf16leBytes, sizeof utf16leBytes - 1);
    const struct {
        std::string bytes;
        const char* address;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "1\r\n2\r\n3\r\n4\r\n5\r\nh\xC4\x85\r\n1\r\n",
         "h\xC4\x85"},
        {utf16le, "h\xC4\x85"},
        {"1\r2\r3\r4\r5\rhost\r1", "host"},
        {"1\n2\r\n3\r4\n5\nhost\n1\r\nextra\r\n", "host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        writeBytes("Pelvan.txt", c.bytes);
        Parameters fields;
        ASSERT_TRUE(loadParameters(file, fields));
        EXPECT_EQ(fields, (Parameters{"1", "2", "3", "4", "5", c.address, true}));
    }
}

TEST_F(ParametersFileTest, FailedWriteLeavesTheOldFileWhole) {
    // Saves values other than the defaults, so that a write of Parameters{} that got through would
    // change the bytes.
    saveParameters(file, previous());
    const std::string before = readBytes("Pelvan.txt");
    // The obstacle stands at Pelvan.txt.tmp, not at Pelvan.txt, so the old file remains readable
    // for the comparison.
    blockWrites("Pelvan.txt");
    EXPECT_THROW(saveParameters(file, Parameters{}), FileError);
    EXPECT_EQ(readBytes("Pelvan.txt"), before);

    // A missing parent folder is an error too; the save does not pass over it in silence.
    EXPECT_THROW(saveParameters(path("no such directory/Pelvan.txt"), Parameters{}), FileError);
}

#ifndef _WIN32  // a read-only directory refuses no write on Windows
TEST_F(ParametersFileTest, ReadOnlyDirectoryFailsTheWrite) {
    saveParameters(file, previous());
    const std::string before = readBytes("Pelvan.txt");
    makeDirectoryReadOnly();
    // The outcome travels as a number because under root the lambda runs in a forked child, where
    // a failed expectation would not reach this process. Here 1 means that the save went through,
    // 0 that it threw FileError; 99 comes back when the child could not run it.
    const int failed = runUnprivileged([this] {
        try {
            saveParameters(file, Parameters{});
            return 1;
        } catch (const FileError&) {
            return 0;
        }
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readBytes("Pelvan.txt"), before);
}

namespace {

// What stands in the way of the save; the test's switch sets each one up before the write is
// tried.
enum class Obstacle { DiskFull, ReadOnlyDirectory, DirectoryInTheWay };

struct FailedWrite {
    const char* name;
    Obstacle obstacle;
    // The Polish wording of the system's reason, expected both inside the message and alone in
    // FileError::reason.
    std::string reason;
};

// googletest finds this by argument lookup, so it must stay in FailedWrite's namespace. It keeps
// failure output to the case's name.
void PrintTo(const FailedWrite& c, std::ostream* os) { *os << c.name; }

// Joins the file fixture with the parameter, so each obstacle gets a scratch directory of its own.
class FailedWrites : public ParametersFileTest, public ::testing::WithParamInterface<FailedWrite> {};

}  // namespace

TEST_P(FailedWrites, NameTheFileAndTheSystemsReason) {
    saveParameters(file, previous());
    const std::string before = readBytes("Pelvan.txt");
    switch (GetParam().obstacle) {
        // The link stands where the temporary file goes, so the bytes land on /dev/full, a Linux
        // device that answers every write with "no space left".
        case Obstacle::DiskFull: std::filesystem::create_symlink("/dev/full", dir / "Pelvan.txt.tmp"); break;
        case Obstacle::ReadOnlyDirectory: makeDirectoryReadOnly(); break;  // as "nobody" when root
        case Obstacle::DirectoryInTheWay: blockWrites("Pelvan.txt"); break;
    }
    // The result tells which step failed: 1 the save went through, 2 the message lacks the file's
    // name, 3 the reason is missing or differs, 99 the child could not run.
    const int failedStep = runUnprivileged([this] {
        try {
            saveParameters(file, Parameters{});
            return 1;
        } catch (const FileError& e) {
            const std::string said = e.what();
            if (said.find("Pelvan.txt") == std::string::npos) return 2;
            return said.find(GetParam().reason) != std::string::npos && e.reason == GetParam().reason ? 0 : 3;
        }
    });
    EXPECT_EQ(failedStep, 0);
    // Read in the parent after the attempt: whichever step failed, the target keeps its earlier
    // bytes.
    EXPECT_EQ(readBytes("Pelvan.txt"), before);
}

// The last argument makes the case's name part of the test's name, so names must be unique and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Parameters, FailedWrites,
    ::testing::Values(FailedWrite{"DiskFull", Obstacle::DiskFull, "brak miejsca na dysku"},
                      FailedWrite{"ReadOnlyDirectory", Obstacle::ReadOnlyDirectory, "brak uprawnień"},
                      FailedWrite{"DirectoryInTheWay", Obstacle::DirectoryInTheWay, "to jest folder"}),
    [](const ::testing::TestParamInfo<FailedWrite>& paramInfo) { return paramInfo.param.name; });
#endif
