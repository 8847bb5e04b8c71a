/*
 * Runs the gateway as a forked child and gives the tests polling, port and directory helpers. The
 * state of the child lives in pid_ and status_: running() collects an ended child, keeps its
 * status and sets pid_ to -1, and waitExit() and the destructor build on that.
 */
#include "gateway_process.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelvan::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The condition is tested once more at the deadline, so a change during the last sleep still
// counts, and it runs at least once even with no patience.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (!condition()) {
        if (Clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Binding to port 0 lets the system choose, and getsockname tells which port it took. The socket
// is closed before the return, so the port is not reserved; 0 means failure.
uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool listening(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return accepted;
}

// Parent and child part at the fork. The child exits with 126 if its directory or stderr cannot be
// set up and with 127 if the program cannot be started.
GatewayProcess::GatewayProcess(const fs::path& directory, const std::function<void()>& inChild)
    : stderrPath_(directory / "stderr.txt") {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    // This path is opened after the chdir, so `directory` must be absolute.
    if (!std::freopen(stderrPath_.c_str(), "w", stderr)) ::_exit(126);
    if (inChild) inChild();
    ::execl(PELVAN_PATH, PELVAN_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
}

GatewayProcess::~GatewayProcess() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
}

void GatewayProcess::signal(int signalNumber) { ::kill(pid_, signalNumber); }

bool GatewayProcess::running() {
    if (pid_ <= 0) return false;
    // With WNOHANG the call returns 0 while the child lives. Once it returns the pid the child is
    // gone for good, so the number must not be used again.
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

std::optional<int> GatewayProcess::waitExit(std::chrono::milliseconds patience) {
    eventually([this] { return !running(); }, patience);
    if (running() || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

TempDirectory::TempDirectory(const std::string& name)
    : path_(fs::temp_directory_path() / ("pelvan-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // A test may have taken permissions away, which would make the removal fail. Errors go to
    // `ignored`, as a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

}  // namespace pelvan::test
