#include "runtime/headless_cycle_ui.h"

#include "runtime/runtime.h"

namespace pelvan {

// Without a window only a termination request checks STOP; it holds until the program ends.
bool HeadlessCycleUi::stopChecked() { return runtime_.shutdownRequested() || runtime_.switches_.stop.load(); }
void HeadlessCycleUi::uncheckStop() { runtime_.switches_.stop.store(false); }
bool HeadlessCycleUi::logControllerTraffic() { return runtime_.switches_.logControllerTraffic.load(); }
bool HeadlessCycleUi::keepWholeLog() { return runtime_.switches_.keepWholeLog.load(); }
bool HeadlessCycleUi::autoAddressList() { return runtime_.switches_.autoAddressList.load(); }

void HeadlessCycleUi::processEvents() { waitForEvents(0); }

void HeadlessCycleUi::waitForEvents(int ms) {
    // The cycle runs outside the loop's rounds (runHeadless calls it between them), so its
    // waits may run the loop: the termination request ends them early.
    if (runtime_.shutdownRequested() && ms > 0) ms = 0;
    runtime_.runLoopFor(ms);
    runtime_.gateway_.server().sayRefusalsDue();
}

void HeadlessCycleUi::reportError(const std::string& text) { runtime_.reportError(text); }

void HeadlessCycleUi::reportErrorOnStderr(const std::string& text) { runtime_.reportErrorOnStderr(text); }

}  // namespace pelvan
