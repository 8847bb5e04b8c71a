// The window as a measured run of the acquisition cycle sees it (the memory tests, the
// benchmarks): nothing logged, the automatic address list on, no event to handle; STOP checked
// after a given number of checks.
#pragma once

#include "acquisition/cycle_ui.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pelvan::test {

class QuietCycleUi : public CycleUi {
public:
    // STOP reads checked from check number `checks` + 1 on, counting the checks before a turn
    // (not those in the cycle's waits: its rest, an address's pace, the connection budget).
    explicit QuietCycleUi(int checks) : checks_(checks) {}

    // Counts the checks from 0 again, for another run of the cycle.
    void startOver() { checked_ = 0; }

    // Called at every check of STOP before a turn with its number, the first 1.
    std::function<void(int check)> onCheck;
    // How long the cycle has waited in waitForEvents since the start.
    std::chrono::steady_clock::duration waited{};
    // The errors the cycle reported, in order, whether in a message or on stderr.
    std::vector<std::string> errors;

    bool stopChecked() override {
        if (inWait_) {
            inWait_ = false;
            return checked_ > checks_;
        }
        ++checked_;
        if (onCheck) onCheck(checked_);
        return checked_ > checks_;
    }
    void uncheckStop() override {}
    void setStopColour(UiColour) override {}
    bool logControllerTraffic() override { return false; }
    bool keepWholeLog() override { return false; }
    bool autoAddressList() override { return true; }
    void setLabel5Colour(UiColour) override {}
    void repaint() override {}
    void processEvents() override {}
    void waitForEvents(int ms) override {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        waited += std::chrono::steady_clock::now() - start;
        inWait_ = true;
    }
    void reportError(const std::string& text) override { errors.push_back(text); }
    void reportErrorOnStderr(const std::string& text) override { errors.push_back(text); }

private:
    const int checks_;
    int checked_ = 0;
    bool inWait_ = false;  // the next check is the wait's
};

}  // namespace pelvan::test
