#include "win32/console_events.h"

#include <windows.h>

namespace pelvan {

namespace {

std::function<void()> onConsoleEvent;

BOOL WINAPI consoleEvent(DWORD type) {
    onConsoleEvent();
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
    // Close, logoff, shutdown: returning would end the process before the settings are saved.
    ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void handleConsoleEvents(std::function<void()> onEvent) {
    onConsoleEvent = std::move(onEvent);
    ::SetConsoleCtrlHandler(consoleEvent, TRUE);
}

}  // namespace pelvan
