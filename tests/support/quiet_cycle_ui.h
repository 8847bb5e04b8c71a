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
    // STOP reads checked from check number `checks` + 1 on (the cycle checks it before every
    // turn and after every rest).
    explicit QuietCycleUi(int checks) : checks_(checks) {}

    // Counts the checks from 0 again, for another run of the cycle.
    void startOver() { checked_ = 0; }

    // Called at every check of STOP with its number, the first 1.
    std::function<void(int check)> onCheck;
    // The errors the cycle reported, in order, whether in a message or on stderr.
    std::vector<std::string> errors;

    bool stopChecked() override {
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
    void waitForEvents(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void reportError(const std::string& text) override { errors.push_back(text); }
    void reportErrorOnStderr(const std::string& text) override { errors.push_back(text); }

private:
    const int checks_;
    int checked_ = 0;
};

}  // namespace pelvan::test
