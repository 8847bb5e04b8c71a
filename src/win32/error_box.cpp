#include "win32/error_box.h"

#include "win32/wide_text.h"

#include <thread>

namespace pelvan {

namespace {

// The window the box of this thread centres over.
thread_local HWND centreOver = nullptr;

// Moves the box, as it is activated, to the middle of the window it stands over.
LRESULT CALLBACK centreBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && centreOver && ::IsWindowVisible(centreOver)) {
        const auto box = reinterpret_cast<HWND>(wParam);
        RECT owner;
        RECT self;
        ::GetWindowRect(centreOver, &owner);
        ::GetWindowRect(box, &self);
        const int width = self.right - self.left;
        const int height = self.bottom - self.top;
        ::SetWindowPos(box, nullptr, (owner.left + owner.right - width) / 2,
                       (owner.top + owner.bottom - height) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        centreOver = nullptr;  // once: the operator may move it
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Shows the box from a thread of its own. Not owned by the window: an owned box would disable
// it until closed.
void showBox(const std::string& title, const std::string& text, UINT icon, HWND over) {
    std::thread([title = toWide(title), text = toWide(text), icon, over] {
        centreOver = over;
        HHOOK hook = ::SetWindowsHookExW(WH_CBT, centreBox, nullptr, ::GetCurrentThreadId());
        ::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | icon | MB_SETFOREGROUND | MB_TOPMOST);
        if (hook) ::UnhookWindowsHookEx(hook);
    }).detach();
}

}  // namespace

void showErrorBox(const std::string& text, HWND over) { showBox("Pelvan", text, MB_ICONERROR, over); }

void showInformationBox(const std::string& title, const std::string& text, HWND over) {
    showBox(title, text, MB_ICONINFORMATION, over);
}

}  // namespace pelvan
