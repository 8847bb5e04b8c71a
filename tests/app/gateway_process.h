// The gateway (build/Pelvan) as a child process, as a service manager runs it: headless, in a
// working directory of its own, stderr to a file, ended by a signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pelvan::test {

// Generous: the tests must pass on a loaded 2-core machine, also under sanitizers.
constexpr std::chrono::milliseconds kProcessPatience{30000};

std::string readBytes(const std::filesystem::path& path);
// Polls `condition` until it holds or `patience` has passed; returns its last value.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds patience = kProcessPatience);
// A TCP port free on 127.0.0.1 right now.
uint16_t freeLoopbackPort();
// True when something accepts connections at 127.0.0.1:port.
bool listening(uint16_t port);

class GatewayProcess {
public:
    // Starts the gateway in `directory` without a display; `inChild` runs in the child just
    // before the program is started (limits, for instance).
    explicit GatewayProcess(const std::filesystem::path& directory,
                            const std::function<void()>& inChild = {});
    ~GatewayProcess();  // kills the gateway if it still runs
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    void signal(int signalNumber);
    // The exit status once the process has ended within `patience`; nothing otherwise, or when
    // a signal ended it.
    std::optional<int> waitExit(std::chrono::milliseconds patience = kProcessPatience);
    bool running();
    std::string stderrText() const { return readBytes(stderrPath_); }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::filesystem::path stderrPath_;
};

// A fresh empty working directory under the system's temporary directory, removed at the end.
class TempDirectory {
public:
    explicit TempDirectory(const std::string& name);
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace pelvan::test
