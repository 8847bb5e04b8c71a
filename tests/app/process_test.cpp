// The gateway as a process: headless without a display, ended in order by SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(GatewayProcess, HeadlessRunEndsInOrderOnSigterm) {
    const fs::path dir = fs::temp_directory_path() / ("pelvan-process-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Without an address list the window writes no PelvanIPall.txt, and the wait below would run
    // out.
    std::ofstream(dir / "adresListIPall.txt") << "127.0.0.71\r\n";
    const fs::path err = dir / "stderr.txt";

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::chdir(dir.c_str());
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        // The child's stderr goes to a file, where the parent looks for the word "headless" after
        // the end.
        std::freopen(err.c_str(), "w", stderr);
        ::execl(PELVAN_PATH, PELVAN_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The address list file appears once the window has been created.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir / "PelvanIPall.txt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(dir / "PelvanIPall.txt"));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    // This is false for a process killed by the default action of SIGTERM, so it shows that the
    // gateway handled the signal and returned by itself.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No Pelvan.txt was there at the start, so these are the default parameters, and finding them
    // on disk shows that the orderly end saved them.
    EXPECT_EQ(readBytes(dir / "Pelvan.txt"), "3999\r\n100\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
    EXPECT_NE(readBytes(err).find("headless"), std::string::npos);
    fs::remove_all(dir);
}
