// The acquisition's view of a program without a window: STOP and the log switches from the
// runtime's state, the waits on the runtime's event loop, errors to stderr and the runtime's
// error handler. Colours and repaints have nothing to paint.
#pragma once

#include "acquisition/cycle_ui.h"

namespace pelvan {

class Runtime;

class HeadlessCycleUi final : public CycleUi {
public:
    explicit HeadlessCycleUi(Runtime& runtime) : runtime_(runtime) {}

    bool stopChecked() override;
    void uncheckStop() override;
    void setStopColour(UiColour) override {}
    bool logControllerTraffic() override;
    bool keepWholeLog() override;
    bool autoAddressList() override;
    void setLabel5Colour(UiColour) override {}
    void repaint() override {}
    void processEvents() override;
    void waitForEvents(int ms) override;
    void reportError(const std::string& text) override;
    void reportErrorOnStderr(const std::string& text) override;

private:
    Runtime& runtime_;
};

}  // namespace pelvan
