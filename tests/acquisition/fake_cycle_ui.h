// The window as the acquisition tests see it: check boxes as plain members, a record of what the
// cycle told it, and hooks that stop the cycle by checking STOP.
#pragma once

#include "acquisition/cycle_ui.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pelvan::test {

class FakeUi : public CycleUi {
public:
    // Controls. The tests log the controller traffic and keep the whole log unless they say.
    bool stop = false;
    UiColour stopColour = UiColour::Black;
    bool checkBox3 = true;
    bool checkBox4 = true;
    bool checkBox5 = true;
    UiColour label5 = UiColour::Red;

    // STOP is checked before turn `stopAfterTurns` + 1, or once `stopWhen` says so; `stopWhen`
    // is asked before every turn, `stopInWait` at the checks of STOP in the cycle's waits (its
    // rest, an address's pace, the connection budget).
    int stopAfterTurns = -1;
    std::function<bool()> stopWhen;
    std::function<bool()> stopInWait;
    std::function<void()> onProcessEvents;

    // What happened. A check of STOP right after waitForEvents is in one of the cycle's waits,
    // not before a turn.
    int turns = 0;
    int restSlices = 0;
    int uncheckStopCalls = 0;
    int processEventsCalls = 0;
    std::vector<std::string> errors;        // standard error messages
    std::vector<std::string> stderrErrors;  // failures reported on stderr only

    bool stopChecked() override {
        if (resting_) {
            resting_ = false;
            if (!stop && stopInWait && stopInWait()) stop = true;
            return stop;
        }
        if (!stop && stopWhen && stopWhen()) stop = true;
        if (!stop && turns == stopAfterTurns) stop = true;
        if (!stop) ++turns;
        return stop;
    }
    void uncheckStop() override {
        stop = false;
        ++uncheckStopCalls;
    }
    void setStopColour(UiColour colour) override { stopColour = colour; }
    bool logControllerTraffic() override { return checkBox3; }
    bool keepWholeLog() override { return checkBox4; }
    bool autoAddressList() override { return checkBox5; }
    void setLabel5Colour(UiColour colour) override { label5 = colour; }
    void repaint() override {}
    void processEvents() override {
        ++processEventsCalls;
        if (onProcessEvents) onProcessEvents();
    }
    void waitForEvents(int ms) override {
        ++restSlices;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        processEvents();
        resting_ = true;
    }
    void reportError(const std::string& text) override { errors.push_back(text); }
    void reportErrorOnStderr(const std::string& text) override { stderrErrors.push_back(text); }

private:
    bool resting_ = false;
};

}  // namespace pelvan::test
