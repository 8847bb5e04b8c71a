#include "win32/console_events.h"

#include <windows.h>

#include <atomic>

namespace pelvan {

namespace {

std::atomic<bool> requested{false};
// Manual-reset, set at the first event: it wakes every wait from then on.
HANDLE requestEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD type) {
    requested = true;
    ::SetEvent(requestEvent);
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
    // Close, logoff, shutdown: returning would end the process before the settings are saved.
    ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void handleConsoleEvents() {
    requestEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool endRequested() { return requested; }

bool waitForEndRequest(int ms) {
    if (requested) return true;
    ::WaitForSingleObject(requestEvent, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    return requested;
}

}  // namespace pelvan
