// The gateway (build/Pelvan) as a child process, as a service manager runs it: headless, in a
// working directory of its own, stderr to a file, ended by a signal.
#pragma once

#include "support/scratch_directory.h"
#include "support/wait.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pelvan::test {

class GatewayProcess {
public:
    // Starts the gateway program `executable` in `directory` without a display; `inChild` runs
    // in the child just before the program is started (limits, for instance). Its stderr goes
    // to `stderrPath`, or to stderr.txt in `directory` when none is given.
    GatewayProcess(const std::string& executable, const std::filesystem::path& directory,
                   const std::function<void()>& inChild = {}, const std::filesystem::path& stderrPath = {});
    ~GatewayProcess();  // kills the gateway if it still runs
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Sends the signal `signalNumber` to the process.
    void signal(int signalNumber);
    // The exit status once the process has ended within `patience`; nothing otherwise, or when
    // a signal ended it.
    std::optional<int> waitExit(std::chrono::milliseconds patience = kPatience);
    // True while the process has not ended.
    bool running();
    // What the process has written to stderr so far.
    std::string stderrText() const { return readBytes(stderrPath_); }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::filesystem::path stderrPath_;
};

}  // namespace pelvan::test
