/*
 * Runs a program as a child process and follows it to its end. The constructor forks and starts
 * the program; running() polls without blocking and collects the ended child, and waitExit and the
 * destructor build on it. Once the child is collected pid_ is -1, while status_ keeps the result
 * for waitExit.
 */
#include "support/gateway_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace pelvan::test {

namespace fs = std::filesystem;

GatewayProcess::GatewayProcess(const std::string& executable, const fs::path& directory,
                               const std::function<void()>& inChild, const fs::path& stderrPath)
    : stderrPath_(stderrPath.empty() ? directory / "stderr.txt" : stderrPath) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    // _exit ends the child without running exit handlers or flushing stdio buffers inherited from
    // the parent.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    if (!std::freopen(stderrPath_.c_str(), "w", stderr)) ::_exit(126);
    if (inChild) inChild();
    ::execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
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
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

std::optional<int> GatewayProcess::waitExit(std::chrono::milliseconds patience) {
    waitFor([this] { return !running(); }, patience);
    if (running() || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

}  // namespace pelvan::test
