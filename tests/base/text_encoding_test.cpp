// Files without a byte-order mark: UTF-8 when they are valid UTF-8, Windows-1250 otherwise (an
// operator's file saved on an old plant PC); and file names with Polish letters.
#include "base/disk_flush.h"
#include "base/path_text.h"
#include "base/printable_text.h"
#include "base/text_encoding.h"
#include "base/text_file.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace pelvan;

namespace {

// The Polish letters, capitals then small ones, in Windows-1250 and in UTF-8.
const std::string kPolishIn1250 = "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF \xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF";
const std::string kPolishInUtf8 =
    "\xC4\x84\xC4\x86\xC4\x98\xC5\x81\xC5\x83\xC3\x93\xC5\x9A\xC5\xB9\xC5\xBB "
    "\xC4\x85\xC4\x87\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B\xC5\xBA\xC5\xBC";
// "Zakład ciepłowniczy"
const std::string kPlantInUtf8 =
    "Zak\xC5\x82"
    "ad ciep\xC5\x82owniczy";

}  // namespace

TEST(TextEncoding, FilesWithoutAByteOrderMark) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ASCII", "slave 5 dT -0.4", "slave 5 dT -0.4"},
        {"UTF-8 stays", kPolishInUtf8, kPolishInUtf8},
        {"Windows-1250", kPolishIn1250, kPolishInUtf8},
        {"Windows-1250 punctuation", "\x80 \x84\x85 \x96 \x99",
         "\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\xA6 \xE2\x80\x93 \xE2\x84\xA2"},
        // One byte that is not UTF-8 makes the whole file Windows-1250: "ł" in UTF-8 reads "Ĺ‚".
        {"not UTF-8 as a whole", "\xC5\x82 \xB3", "\xC4\xB9\xE2\x80\x9A \xC5\x82"},
        {"a sequence cut short", "ab\xC5", "ab\xC4\xB9"},
        // The five bytes that Windows-1250 leaves undefined: C1 controls, shown escaped.
        {"undefined bytes", "\x81\x83\x88\x90\x98", "\xC2\x81\xC2\x83\xC2\x88\xC2\x90\xC2\x98"},
        {"UTF-16 half a pair",
         std::string("\xFF\xFE\x00\xD8"
                     "a\0",
                     6),
         "\xEF\xBF\xBD"
         "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textFromFileBytes(c.bytes), c.text);
    }
    EXPECT_EQ(printableText(textFromFileBytes("\x81")), "\\xC2\\x81");
}

// An operator's folder and files named with Polish letters, the calibration saved on an old
// plant PC: found under their names, read with their letters, written back as UTF-8.
TEST(TextEncoding, PolishFolderAndWindows1250Files) {
    const test::ScratchDirectory scratch("text");
    const std::string folder = textFromPath(scratch.path()) + "/" + kPlantInUtf8;
    std::filesystem::create_directory(pathFromText(folder));
    const std::string calibration = folder + "/ConfigModBusSlave.txt";
    // "slave 1 dT 0.5 piec łukowy Łódź" in Windows-1250
    test::writeBytes(pathFromText(calibration),
                     "slave 1 dT 0.5 piec \xB3ukowy \xA3\xF3"
                     "d\x9F\r\nk 3 sC 0.15\r\n");
    EXPECT_EQ(readTextLines(calibration),
              (std::vector<std::string>{"slave 1 dT 0.5 piec \xC5\x82ukowy \xC5\x81\xC3\xB3"
                                        "d\xC5\xBA",
                                        "k 3 sC 0.15"}));

    const std::string settings = folder + "/Pelvan.txt";
    writeTextLinesDurably(settings, {"3999", kPlantInUtf8});
    writeTextLinesDurably(settings, {"3999", kPolishInUtf8});  // replaces the file
    EXPECT_EQ(test::readBytes(pathFromText(settings)), "3999\r\n" + kPolishInUtf8 + "\r\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromText(folder)))
        names.push_back(textFromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ConfigModBusSlave.txt", "Pelvan.txt"}));

    EXPECT_FALSE(flushDirectoryToDisk(folder));
    EXPECT_EQ(flushDirectoryToDisk(folder + "/missing"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(flushDirectoryToDisk(settings), std::errc::not_a_directory);
    EXPECT_FALSE(flushFileToDisk(settings));
    EXPECT_EQ(renameReplacing(folder + "/missing", settings), std::errc::no_such_file_or_directory);
}
