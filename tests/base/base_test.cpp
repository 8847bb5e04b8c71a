/*
 * Checks the disk flush calls and the conversion of a moment to local time against the running
 * system. The flush test works on one small file in a scratch directory; the time test compares
 * fields with the C library's result and converts them back.
 */
#include "base/disk_flush.h"
#include "base/local_time.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

using namespace pelvan;

TEST(DiskFlush, FlushesFilesAndDirectoriesAndReportsWhatCannotBeOpened) {
    const test::ScratchDirectory scratch("base");
    const std::filesystem::path& dir = scratch.path();
    const std::string file = (dir / "f.txt").string();
    std::ofstream(file) << "x";

    // An error code converts to true when it holds an error, so EXPECT_FALSE asks for success. The
    // message runs the flush again, but only after a failure.
    EXPECT_FALSE(flushFileToDisk(file)) << flushFileToDisk(file).message();
    EXPECT_FALSE(flushDirectoryToDisk(dir.string())) << flushDirectoryToDisk(dir.string()).message();
    EXPECT_EQ(flushFileToDisk((dir / "missing").string()), std::errc::no_such_file_or_directory);
    EXPECT_EQ(flushDirectoryToDisk((dir / "missing").string()), std::errc::no_such_file_or_directory);
    EXPECT_EQ(flushDirectoryToDisk(file), std::errc::not_a_directory);
}

namespace {

std::string fieldsText(const std::tm& time) {
    char text[64];
    return {text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S day %j weekday %w", &time)};
}

}  // namespace

TEST(LocalTime, AgreesWithTheCLibraryAndMapsBackToTheSameMoment) {
    const std::time_t moments[] = {0, 86399, 951825600 /* 29 Feb 2000 */, 1711846800, 4102444799};
    for (const std::time_t moment : moments) {
        std::tm local = localTime(moment);
        const std::tm expected = *std::localtime(&moment);  // one thread here: its buffer is ours
        EXPECT_EQ(fieldsText(local), fieldsText(expected)) << moment;
        EXPECT_EQ(local.tm_isdst, expected.tm_isdst) << moment;
        // mktime reads the fields as local time and needs tm_isdst to settle an hour that occurs
        // twice.
        EXPECT_EQ(std::mktime(&local), moment) << moment;
    }
}
