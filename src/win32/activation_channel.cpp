#include "win32/activation_channel.h"

#include "win32/wide_text.h"

#include <windows.h>

#include <cstdio>

namespace pelvan {

namespace {

constexpr const wchar_t* kChannelClass = L"PelvanActivation";
constexpr UINT kAnswerPatienceMs = 3000;
constexpr LRESULT kTaken = 1;  // the running gateway's answer: the window is coming up

UINT showWindowMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"Pelvan.ShowWindow");
    return message;
}

std::function<void()> onShowRequest;

LRESULT CALLBACK channelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == showWindowMessage() && onShowRequest) {
        onShowRequest();
        return kTaken;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

bool listenForActivation(const std::string& name, std::function<void()> onRequest) {
    onShowRequest = std::move(onRequest);
    WNDCLASSEXW channelClass{};
    channelClass.cbSize = sizeof channelClass;
    channelClass.lpfnWndProc = channelProc;
    channelClass.hInstance = ::GetModuleHandleW(nullptr);
    channelClass.lpszClassName = kChannelClass;
    ::RegisterClassExW(&channelClass);
    // The folder is held by this process: a window of that name left by another cannot exist
    // beyond its process, so the name is this gateway's.
    if (!::CreateWindowExW(0, kChannelClass, toWide(name).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           channelClass.hInstance, nullptr)) {
        std::fprintf(stderr,
                     "Pelvan: kanał %s dla drugiego startu nie działa (błąd systemu %lu); drugi start nie "
                     "pokaże tego okna.\n",
                     name.c_str(), ::GetLastError());
        return false;
    }
    return true;
}

bool askToShowWindow(const std::string& name) {
    HWND channel = ::FindWindowExW(HWND_MESSAGE, nullptr, kChannelClass, toWide(name).c_str());
    if (!channel) return false;
    DWORD process = 0;
    ::GetWindowThreadProcessId(channel, &process);
    ::AllowSetForegroundWindow(process);  // the window it shows may take the front from this start
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutW(channel, showWindowMessage(), 0, 0, SMTO_ABORTIFHUNG, kAnswerPatienceMs,
                                 &answer) &&
           answer == kTaken;
}

}  // namespace pelvan
