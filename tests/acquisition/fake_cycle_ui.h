// The window as the acquisition tests see it: check boxes, fields and the address list as plain
// members, a file that the list is re-read from, and hooks that stop the cycle by checking STOP.
#pragma once

#include "cycle_ui.h"
#include "errors.h"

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
    std::string edit9 = "1000";
    std::string edit10 = "2000";
    std::string edit11 = "5000";
    std::string edit7 = "3999";
    std::string edit3 = "START";
    std::string comboBox3Text;
    std::vector<std::string> addresses;  // ComboBox3's items
    std::vector<std::string> listFile;   // the address list file's lines
    bool listFileMissing = false;
    UiColour label5 = UiColour::Red;

    // STOP is checked before turn `stopAfterTurns` + 1, or once `stopWhen` says so.
    int stopAfterTurns = -1;
    std::function<bool()> stopWhen;
    std::function<void()> onProcessEvents;

    // What happened. A check of STOP right after waitForEvents is the cycle's rest, not a turn.
    int turns = 0;
    int restSlices = 0;
    int uncheckStopCalls = 0;
    int rereads = 0;
    int processEventsCalls = 0;
    std::vector<std::string> errors;        // standard error messages
    std::vector<std::string> stderrErrors;  // failures reported on stderr only

    bool stopChecked() override {
        if (!stop && stopWhen && stopWhen()) stop = true;
        if (resting_) {
            resting_ = false;
            return stop;
        }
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
    std::string firstConnectionDelayText() override { return edit9; }
    std::string activeConnectionDelayText() override { return edit10; }
    std::string readDelayText() override { return edit11; }
    std::string portText() override { return edit7; }
    std::string requestText() override { return edit3; }
    std::string addressFieldText() override { return comboBox3Text; }
    int addressCount() override { return static_cast<int>(addresses.size()); }
    std::string addressAt(int position) override { return addresses.at(position); }
    void removeAddressAt(int position) override {
        addresses.erase(addresses.begin() + position);
    }
    void rereadAddressList() override {
        if (listFileMissing) throw FileError("Cannot open file \"PelvanIPall.txt\".");
        addresses = listFile;
        ++rereads;
    }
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
