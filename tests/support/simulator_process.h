// The controller simulator (build/controller-sim) as a child process: started with a
// configuration file, ready once it has printed "ready", stopped with SIGTERM.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pelvan::test {

class SimulatorProcess {
public:
    // Writes `config` to `configPath`, starts the simulator on it and waits until it is
    // ready; throws std::runtime_error when it ends or is not ready within kPatience.
    SimulatorProcess(const std::string& executable, const std::string& configPath, const std::string& config);
    ~SimulatorProcess();  // SIGTERM, then waits for the exit
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // "ADDRESS:PORT" of every controller, in configuration order.
    const std::vector<std::string>& endpoints() const { return endpoints_; }
    // The port the controllers share (that of the first one).
    int port() const;

private:
    void stop();

    pid_t pid_ = -1;
    std::vector<std::string> endpoints_;
};

// One [controller] section.
std::string controllerSection(const std::string& address, int firstSlave, int slaves,
                              const std::string& extra = "");

}  // namespace pelvan::test
