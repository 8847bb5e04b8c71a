/*
 * Checks that the working files take their names from the executable but their place from the
 * start directory. baseName cuts the executable's path down to a name, formFileNames joins the
 * derived names to a given directory, and formFileNamesAtStart takes that directory from the
 * process's current one. The last test plays a whole first start: names formed, address list
 * loaded, parameters loaded, then saved.
 */
#include "files/file_names.h"

#include "files/address_list.h"
#include "files/parameters_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelvan;

TEST(BaseName, DropsDirectoryAndAFinalExeInAnyCase) {
    const struct {
        const char* executable;
        const char* base;
    } cases[] = {
        {"Pelvan", "Pelvan"},         {"/opt/pelvan/bin/Pelvan", "Pelvan"},
        {"Pelvan.exe", "Pelvan"},     {"NAME.EXE", "NAME"},
        {"./gate.Exe", "gate"},       {"Pelvan.exe.bak", "Pelvan.exe.bak"},
        {"Pelvan.ex", "Pelvan.ex"},   {"Pelvan-exe", "Pelvan-exe"},
        {"my.gateway", "my.gateway"},
    };
    // Only a suffix at the very end counts: "./gate.Exe" gives "gate", while "Pelvan.exe.bak"
    // keeps its inner ".exe".
    for (const auto& c : cases) EXPECT_EQ(baseName(c.executable), c.base) << c.executable;
}

TEST(FileNames, FormedFromTheBaseNameInTheStartDirectory) {
    const FileNames names = formFileNames("/srv/site", "/usr/local/bin/Pelvan");
    EXPECT_EQ(names.parametersFile, "Pelvan.txt");
    EXPECT_EQ(names.addressListFile, "PelvanIPall.txt");
    EXPECT_EQ(names.defaultAddressListFile, "adresListIPall.txt");
    // Beside the start directory, never beside the executable; joined by the system's separator.
    const std::string site =
        std::string("/srv/site") + static_cast<char>(std::filesystem::path::preferred_separator);
    EXPECT_EQ(names.parametersPath(), site + "Pelvan.txt");
    EXPECT_EQ(names.addressListPath(), site + "PelvanIPall.txt");
    EXPECT_EQ(names.defaultAddressListPath(), site + "adresListIPall.txt");
}

namespace {

// Runs the test in its own working directory and restores the previous one.
class WorkingDirectoryTest : public test::TempDirTest {
private:
    // Built after the base's dir, which it needs, and destroyed before it, so the process has left
    // the scratch directory by the time that goes.
    test::CurrentDirectory inDir_{dir};
};

}  // namespace

TEST_F(WorkingDirectoryTest, StartDirectoryIsTheCurrentDirectoryAtStartAndStaysSo) {
    const FileNames names = formFileNamesAtStart("/usr/local/bin/Pelvan.exe");
    // Moving away after the names are formed shows that the directory was stored then and is not
    // looked up again by the path methods.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    // Compares the directories themselves, not their spelling, which may differ where the
    // temporary path goes through a link.
    EXPECT_TRUE(std::filesystem::equivalent(names.startDirectory, dir));
    EXPECT_TRUE(
        std::filesystem::equivalent(std::filesystem::path(names.parametersPath()).parent_path(), dir));
    EXPECT_EQ(std::filesystem::path(names.parametersPath()).filename(), "Pelvan.txt");
    EXPECT_EQ(std::filesystem::path(names.addressListPath()).filename(), "PelvanIPall.txt");
}

TEST_F(WorkingDirectoryTest, FirstRunFindsAndWritesEveryFileInTheWorkingDirectory) {
    // Only the default list exists, so the bytes expected in PelvanIPall.txt below must have come
    // from it.
    writeBytes("adresListIPall.txt", "127.0.0.1\r\n127.0.0.2\r\n");
    const FileNames names = formFileNamesAtStart("/nonexistent/bin/Pelvan");

    AddressList list(names.addressListPath(), names.defaultAddressListPath());
    list.loadAtStart();
    Parameters fields;
    // Differs from the default, so the comparison below shows that a missing file resets the
    // fields.
    fields.address = "typed before";
    EXPECT_FALSE(loadParameters(names.parametersPath(), fields));
    EXPECT_EQ(fields, Parameters{});

    saveParameters(names.parametersPath(), fields);
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.1\r\n127.0.0.2\r\n");
    EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n100\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
}
