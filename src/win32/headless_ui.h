// The gateway's window when there is none: the acquisition cycle's controls as the headless
// program keeps them (the check boxes at their start states), STOP checked by a console control
// event, errors on stderr (the event log has no one to show it).
#pragma once

#include "acquisition/cycle_ui.h"

#include <functional>
#include <string>

namespace pelvan {

class HeadlessUi : public CycleUi {
public:
    // Called once, on the first look at the events after a console control event: makes the
    // controller client's wait in progress fail at once (the gateway's abortWait).
    std::function<void()> onEndRequest;

    bool stopChecked() override;
    void uncheckStop() override { stop_ = false; }
    void setStopColour(UiColour) override {}
    bool logControllerTraffic() override { return false; }
    bool keepWholeLog() override { return false; }
    bool autoAddressList() override { return true; }
    void setLabel5Colour(UiColour) override {}
    void repaint() override {}
    void processEvents() override;
    void waitForEvents(int ms) override;
    void reportError(const std::string& text) override;
    void reportErrorOnStderr(const std::string& text) override;

private:
    bool stop_ = false;
    bool endHandled_ = false;
};

// A time-stamped error line on stderr, as the Linux program writes it.
void writeErrorLine(const std::string& text);

}  // namespace pelvan
