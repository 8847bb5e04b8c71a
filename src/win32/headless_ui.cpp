/*
 * Runs the cycle's controls without a window: the first look at the events after an end request
 * checks STOP and calls onEndRequest once, and errors go to stderr.
 */
#include "win32/headless_ui.h"

#include "base/local_time.h"
#include "win32/console_events.h"

#include <chrono>
#include <cstdio>

namespace pelvan {

bool HeadlessUi::stopChecked() {
    processEvents();
    // An end request counts even after uncheckStop has cleared stop_.
    return stop_ || endRequested();
}

void HeadlessUi::processEvents() {
    if (!endRequested() || endHandled_) return;
    // Set before the callback, so looking at the events from within it does not call it again.
    endHandled_ = true;
    stop_ = true;
    if (onEndRequest) onEndRequest();
}

void HeadlessUi::waitForEvents(int ms) {
    waitForEndRequest(ms);
    processEvents();
}

void HeadlessUi::reportError(const std::string& text) { writeErrorLine(text); }

void HeadlessUi::reportErrorOnStderr(const std::string& text) { writeErrorLine(text); }

void writeErrorLine(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(now));
    std::fprintf(stderr, "%04d-%02d-%02d %s Pelvan error: %s\n", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, formatTimeOfDay(now).c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace pelvan
