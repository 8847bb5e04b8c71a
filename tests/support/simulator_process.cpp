/*
 * Runs the simulator as a child process whose stdout is a pipe back to the test. The constructor
 * writes the configuration, spawns the child and reads its lines until "ready", collecting an
 * endpoint from each "listening" line on the way. After that the pipe is closed and only the
 * process id and the endpoints remain. Stopping sends SIGTERM and reaps the child, both from the
 * destructor and when the start fails.
 */
#include "support/simulator_process.h"

#include "support/wait.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelvan::test {

namespace {
constexpr const char* kListening = "listening ";
}  // namespace

SimulatorProcess::SimulatorProcess(const std::string& executable, const std::string& configPath,
                                   const std::string& config) {
    std::ofstream(configPath) << config;
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {executable, "--quiet", "--config", configPath};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; a
    // null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns the error number itself.
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + executable);
    }

    // stdout: "listening ADDRESS:PORT" lines, then "ready".
    std::string pending;
    // One deadline covers the whole start, so a child that keeps printing cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool ready = false;
    while (!ready) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char chunk[4096];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        // Zero means the child's end of the pipe is closed; this shows only because the parent
        // closed its own write end above.
        if (n <= 0) break;
        pending.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "ready") ready = true;
            if (line.rfind(kListening, 0) == 0) endpoints_.push_back(line.substr(10));
        }
    }
    ::close(out[0]);  // the simulator writes nothing more to stdout
    if (!ready) {
        // The destructor does not run after a throw here, so the child is ended and reaped first.
        stop();
        throw std::runtime_error("the controller simulator did not get ready");
    }
}

SimulatorProcess::~SimulatorProcess() { stop(); }

void SimulatorProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Makes a second call return at once instead of signalling a process id that may be in use
    // again.
    pid_ = -1;
}

int SimulatorProcess::port() const {
    const std::string& first = endpoints_.at(0);
    // The last colon is taken, so colons inside an address do no harm.
    return std::stoi(first.substr(first.rfind(':') + 1));
}

std::string controllerSection(const std::string& address, int firstSlave, int slaves,
                              const std::string& extra) {
    return "[controller]\naddress = " + address + "\nport = 0\nfirst-slave = " + std::to_string(firstSlave) +
           "\nslaves = " + std::to_string(slaves) + "\n" + extra + "\n";
}

}  // namespace pelvan::test
