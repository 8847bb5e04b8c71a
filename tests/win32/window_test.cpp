// The Win32 skin on a real desktop (wine under Xvfb here): the controls built from the window
// definition, the messages they pass to the form, the compact state and the service mode,
// START and STOP against a loopback controller, a view in Memo2, the close, and the channel of
// a second start. The window's rules themselves are tested in tests/form. A failed test leaves
// a screenshot of the desktop in the working directory and prints its path.
#include "win32/activation_channel.h"
#include "win32/plant_view.h"
#include "win32/win32_window.h"

#include "support/controller_scripts.h"
#include "support/loopback_peer.h"
#include "support/scratch_directory.h"
#include "support/wait.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pelvan;
using test::readBytes;
using enum Control;

namespace {

std::string textOf(HWND hwnd) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                                          static_cast<int>(text.size()), utf8.data(),
                                                          static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

void setTextOf(HWND hwnd, const wchar_t* text) {
    ::SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

bool shown(HWND hwnd) { return (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

SIZE clientSize(HWND hwnd) {
    RECT rect;
    ::GetClientRect(hwnd, &rect);
    return {rect.right, rect.bottom};
}

// Handles the window's messages until `done` holds (or the patience has passed).
bool pumpUntil(const std::function<bool()>& done) {
    return test::waitFor([&] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        return done();
    });
}

// What the operator's choice in a drop-down list sends: the selection, then its notification.
void choose(HWND box, int index) {
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(::GetParent(box), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(box), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(box));
}

// The desktop as a bitmap file in the working directory; returns its path.
std::string saveScreenshot(const std::string& name) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::GdiFlush();
    const auto rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{
        0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) + imageBytes, 0, 0,
        static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
    const fs::path path = fs::current_path() / (name + ".bmp");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(imageBytes));
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return path.string();
}

// At a test's first failure, while its window still stands: a screenshot beside the test
// program (the directory it was started in), its path printed.
class ScreenshotOnFailure : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { taken_ = false; }
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || taken_) return;
        taken_ = true;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        test::CurrentDirectory there(startDirectory_);
        std::printf("screenshot of the failure: %s\n",
                    saveScreenshot(std::string("screenshot-") + info->name()).c_str());
    }

private:
    fs::path startDirectory_ = fs::current_path();
    bool taken_ = false;
};
const bool screenshotsOnFailure = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenshotOnFailure);
    return true;
}();

// Each test runs in a fresh working directory, as the gateway does in its own.
class Win32WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
    }

    test::ScratchDirectory dir_{"win32-window"};
    test::CurrentDirectory inDir_{dir_.path()};
};

}  // namespace

TEST_F(Win32WindowTest, StartsCompactZatrzymajGivesTheServiceModeAndTheCloseSaves) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n127.0.0.3\r\n";
    {
        Win32Window window("Pelvan");
        window.show();
        EXPECT_EQ(textOf(window.window()), "Orvo Pelvan.1");
        // The program's own icon, in the resources, the title bar and the tray.
        EXPECT_NE(::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)),
                  nullptr);  // RT_GROUP_ICON
        for (int which : {GCLP_HICON, GCLP_HICONSM})
            EXPECT_NE(reinterpret_cast<HICON>(::GetClassLongPtrW(window.window(), which)),
                      ::LoadIconW(nullptr, IDI_APPLICATION));
        const SIZE compact = clientSize(window.window());
        EXPECT_EQ(compact.cx, 350);
        EXPECT_EQ(compact.cy, 197);
        EXPECT_EQ(window.shownTabs(), std::vector<Tab>{Tab::Service});
        EXPECT_TRUE(shown(window.page(Tab::Service)));
        EXPECT_TRUE(shown(window.control(Button4)));
        EXPECT_EQ(textOf(window.control(Button4)), "Zatrzymaj..");
        for (Control hidden : {Memo1, CheckBox2, CheckBox3, CheckBox5, Button5, SaveParameters, Edit2})
            EXPECT_FALSE(shown(window.control(hidden))) << definition(hidden).name;

        // Captions and the fields the settings and the address list fill.
        EXPECT_EQ(textOf(window.control(Label5)), "VQ_MUX TCP/IP");
        EXPECT_EQ(textOf(window.control(CheckBox4)), "Wyświetlaj całą historie.");
        EXPECT_EQ(textOf(window.control(Edit9)), "100");
        EXPECT_EQ(textOf(window.control(ComboBox3)), "192.168.0.210");
        EXPECT_EQ(::SendMessageW(window.control(ComboBox3), CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(::SendMessageW(window.control(ComboBox4), CB_GETCOUNT, 0, 0), 9);
        EXPECT_EQ(::SendMessageW(window.control(CheckBox5), BM_GETCHECK, 0, 0), BST_CHECKED);

        ::SendMessageW(window.control(Button4), BM_CLICK, 0, 0);
        const SIZE service = clientSize(window.window());
        EXPECT_EQ(service.cx, 860);
        EXPECT_EQ(service.cy, 582);
        EXPECT_FALSE(::IsWindowEnabled(window.control(Button4)));
        EXPECT_TRUE(shown(window.control(Memo1)));
        EXPECT_TRUE(shown(window.control(Button5)));
        EXPECT_EQ(window.shownTabs(),
                  (std::vector<Tab>{Tab::Service, Tab::Controller, Tab::Modbus, Tab::Measurements}));
        EXPECT_EQ(textOf(window.control(Edit1)).size(), 23u);  // slave<date and time>.txt
        // "Pomiary" is the plant view, shown with its tab only.
        EXPECT_NE(::GetDlgItem(window.page(Tab::Measurements), kPlantControllerListId), nullptr);
        EXPECT_FALSE(shown(window.page(Tab::Measurements)));
        window.showTab(Tab::Measurements);
        EXPECT_TRUE(shown(window.page(Tab::Measurements)));
        EXPECT_FALSE(shown(window.page(Tab::Service)));
        EXPECT_EQ(::SendMessageW(window.tabControl(), TCM_GETCURSEL, 0, 0), 3);
        window.showTab(Tab::Service);

        // A typed setting reaches the form; one that is not valid is marked and said.
        setTextOf(window.control(Edit9), L"abc");
        EXPECT_EQ(window.form().gateway().settings().firstConnectDelay, "abc");
        HDC dc = ::GetDC(window.control(Edit9));
        EXPECT_NE(
            ::SendMessageW(::GetParent(window.control(Edit9)), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(window.control(Edit9))),
            0);
        EXPECT_EQ(::GetBkColor(dc), RGB(0xFF, 0xD6, 0xD6));
        ::ReleaseDC(window.control(Edit9), dc);
        EXPECT_NE(textOf(window.control(LabelStatus)).find("Opóźnienie pierwszego łączenia"),
                  std::string::npos)
            << textOf(window.control(LabelStatus));
        setTextOf(window.control(Edit9), L"250");

        // The close ends the program with the settings saved.
        ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(window.ended());
        EXPECT_EQ(window.run(), 0);
    }
    EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n250\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
}

TEST_F(Win32WindowTest, StartPollsALoopbackControllerStopStopsAndAViewFillsMemo2) {
    std::atomic<int> requests{0};
    test::LoopbackPeer controller("127.0.0.61", test::answering(test::reply(2, 4), &requests));
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.61\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary) << controller.port() << "\r\n100\r\n2000\r\n3000\r\n"
                                                  << test::freeLoopbackPort() << "\r\n127.0.0.61\r\n0\r\n";
    Win32Window window("Pelvan");
    window.show();
    ::SendMessageW(window.control(Button4), BM_CLICK, 0, 0);

    // START runs the cycle inside its click; a timer of this thread checks STOP once the
    // controller has been polled twice (or the patience has passed).
    static std::function<void()> whilePolling;
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    bool sawRunning = false;
    whilePolling = [&] {
        sawRunning = sawRunning || window.form().gateway().cycle().running();
        if (requests < 2 && std::chrono::steady_clock::now() < deadline) return;
        ::SendMessageW(window.control(CheckBox1), BM_CLICK, 0, 0);
    };
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { whilePolling(); });
    ::SendMessageW(window.control(Button5), BM_CLICK, 0, 0);
    ::KillTimer(nullptr, timer);
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(window.form().gateway().cycle().running());
    EXPECT_GE(requests, 2);
    EXPECT_EQ(window.form().gateway().store().cell(4 * kChannelCount), test::kReadingTenths);

    // A view: the active addresses, then "Powtórz" renders it again.
    choose(window.control(ComboBox4), 2);
    EXPECT_EQ(textOf(window.control(Memo2)), "127.0.0.61");
    setTextOf(window.control(Memo2), L"");
    ::SendMessageW(window.control(Button16), BM_CLICK, 0, 0);
    EXPECT_EQ(textOf(window.control(Memo2)), "127.0.0.61");

    // The log's lines reach Memo1 in one go, the newest in view.
    for (int i = 0; i < 100; ++i) window.form().gateway().log().append("linia " + std::to_string(i));
    window.form().refreshLog();
    const std::string memo1 = textOf(window.control(Memo1));
    EXPECT_NE(memo1.find("linia 0\r\nlinia 1\r\n"), std::string::npos);
    EXPECT_TRUE(memo1.ends_with("linia 99")) << memo1.substr(memo1.size() - 40);
    const auto lines = ::SendMessageW(window.control(Memo1), EM_GETLINECOUNT, 0, 0);
    const auto firstShown = ::SendMessageW(window.control(Memo1), EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(firstShown, lines - 40);

    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
    EXPECT_NE(readBytes("Pelvan.txt").find("\r\n"), std::string::npos);
}

TEST_F(Win32WindowTest, ASecondStartReachesTheWindowThroughTheFoldersChannel) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    Win32Window window("Pelvan");
    window.show();
    int requests = 0;
    ASSERT_TRUE(listenForActivation("pelvan-test-channel", [&] {
        ++requests;
        window.form().showWindowOnRequest();
    }));
    std::atomic<int> answered{-1};
    std::thread secondStart([&] {
        answered = askToShowWindow("pelvan-test-channel") ? 1 : 0;
        EXPECT_FALSE(askToShowWindow("pelvan-another-folder"));
    });
    EXPECT_TRUE(pumpUntil([&] { return answered >= 0; }));
    secondStart.join();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(::IsWindowVisible(window.window()));
    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
}

TEST_F(Win32WindowTest, TheSessionsEndAndAConsoleEventEndTheProgramWithTheSettingsSaved) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    for (const std::string how : {"WM_ENDSESSION", "console event"}) {
        fs::remove("Pelvan.txt");
        Win32Window window("Pelvan");
        window.show();
        EXPECT_EQ(::SendMessageW(window.window(), WM_QUERYENDSESSION, 0, 0), TRUE) << how;
        if (how == "WM_ENDSESSION") {
            ::SendMessageW(window.window(), WM_ENDSESSION, TRUE, 0);
        } else {
            // The console's handler runs on a thread of its own: it only posts.
            std::thread(window.shutdownRequest()).join();
            EXPECT_TRUE(pumpUntil([&] { return window.ended(); })) << how;
        }
        EXPECT_TRUE(window.ended()) << how;
        EXPECT_EQ(window.run(), 0) << how;
        EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n100\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n")
            << how;
    }
}

TEST_F(Win32WindowTest, TheTrayIconsClickBringsTheHiddenWindowBack) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    Win32Window window("Pelvan");
    window.show();
    // As the unattended run leaves it: the window hidden, the icon standing in for it.
    window.setWindowVisible(false);
    window.setTrayIconVisible(true);
    EXPECT_FALSE(::IsWindowVisible(window.window()));
    ::SendMessageW(window.window(), Win32Window::kTrayMessage, 1, WM_LBUTTONUP);
    EXPECT_TRUE(::IsWindowVisible(window.window()));
    window.setTrayIconVisible(false);
    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
}

namespace {

// The pixels of `hwnd`'s client area as the screen shows them.
std::vector<COLORREF> pixelsOf(HWND hwnd) {
    RECT rect;
    ::GetClientRect(hwnd, &rect);
    HDC dc = ::GetDC(hwnd);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < rect.bottom; ++y)
        for (int x = 0; x < rect.right; ++x) pixels.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(hwnd, dc);
    return pixels;
}

// The buttons of the dialog that this thread shows, their texts, and the one with the keyboard.
struct DialogButtons {
    std::vector<std::string> texts;
    std::string focused;
    HWND yes = nullptr;
    HWND no = nullptr;
};

DialogButtons dialogButtons() {
    DialogButtons found;
    HWND dialog = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) {
            wchar_t name[16] = {};
            ::GetClassNameW(hwnd, name, 16);
            if (std::wstring(name) != L"#32770" || !::IsWindowVisible(hwnd)) return TRUE;
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return found;
    std::vector<HWND> children;
    ::EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM out) {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        wchar_t name[16] = {};
        ::GetClassNameW(child, name, 16);
        if (std::wstring(name) != L"Button" && std::wstring(name) != L"BUTTON") continue;
        const std::string text = textOf(child);
        found.texts.push_back(text);
        if (child == ::GetFocus()) found.focused = text;
        if (text == "Tak") found.yes = child;
        if (text == "Nie") found.no = child;
    }
    return found;
}

}  // namespace

// A status line that shrinks from two lines to one is drawn whole: what the screen shows is
// what a full repaint shows, with the text on it.
TEST_F(Win32WindowTest, TheStatusLineShowsItsTextWhateverItsLinesBefore) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    Win32Window window("Pelvan");
    window.show();
    HWND status = window.control(LabelStatus);
    const auto paintPending = [&] {
        ::RedrawWindow(window.window(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    };
    window.setText(
        LabelStatus,
        "Adresu 127.0.0.77 nie ma na liście adresów (PelvanIPall.txt): nie ma czego usunąć. Wybierz "
        "adres z listy rozwijanej. Serwer Modbus: nieaktywny. Odpytywanie zatrzymane.");
    paintPending();
    const LONG twoLines = clientSize(status).cy;
    window.setText(LabelStatus, "Dodano 127.0.0.2 do listy adresów (PelvanIPall.txt).");
    paintPending();
    EXPECT_LT(clientSize(status).cy, twoLines);
    const std::vector<COLORREF> shown = pixelsOf(status);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [&](COLORREF c) { return c != face; }), 50)
        << "the text is drawn";
    ::RedrawWindow(window.window(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(pixelsOf(status), shown);
    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
}

// The questions' buttons are "Tak" and "Nie" whatever the system's language; "Nie" has the
// keyboard, so Enter answers no.
TEST_F(Win32WindowTest, AQuestionHasTakAndNieWithNieTheDefault) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    // The quit that an earlier test's window posted would end the dialog's loop at once.
    MSG quit;
    while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    Win32Window window("Pelvan");
    window.show();
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Tak" : "Nie");
        static DialogButtons seen;
        static bool pressYes;
        seen = {};
        pressYes = yes;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
            const DialogButtons buttons = dialogButtons();
            if (!buttons.yes || !buttons.no || !seen.texts.empty()) return;
            seen = buttons;
            ::PostMessageW(pressYes ? buttons.yes : buttons.no, BM_CLICK, 0, 0);
        });
        const bool answer = window.ask("Usunąć 127.0.0.2 z listy adresów (PelvanIPall.txt)?");
        ::KillTimer(nullptr, timer);
        EXPECT_EQ(seen.texts, (std::vector<std::string>{"Tak", "Nie"}));
        EXPECT_EQ(seen.focused, "Nie");
        EXPECT_EQ(answer, yes);
    }
    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
}

// STOP's caption takes the system's hot-light colour where it reads on the window's face, and
// the Qt skin's blue where a theme makes it too light.
TEST_F(Win32WindowTest, StopsColourReadsInEveryTheme) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    Win32Window window("Pelvan");
    window.show();
    const int elements[] = {COLOR_HOTLIGHT, COLOR_BTNFACE};
    const COLORREF before[] = {::GetSysColor(COLOR_HOTLIGHT), ::GetSysColor(COLOR_BTNFACE)};
    const struct {
        COLORREF hotLight;
        COLORREF face;
        COLORREF shown;
    } cases[] = {
        {RGB(0x00, 0x66, 0xCC), RGB(0xF0, 0xF0, 0xF0), RGB(0x00, 0x66, 0xCC)},
        {RGB(0x00, 0x00, 0x80), RGB(0xF0, 0xF0, 0xF0), RGB(0x00, 0x00, 0x80)},
        {RGB(0xE0, 0xE0, 0xE0), RGB(0xF5, 0xF5, 0xF5), RGB(0x00, 0x66, 0xCC)},
    };
    HWND stop = window.control(CheckBox1);
    for (const auto& c : cases) {
        const COLORREF colours[] = {c.hotLight, c.face};
        ::SetSysColors(2, elements, colours);
        HDC dc = ::GetDC(stop);
        ::SendMessageW(::GetParent(stop), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(stop));
        EXPECT_EQ(::GetTextColor(dc), c.shown) << std::hex << c.hotLight;
        ::ReleaseDC(stop, dc);
    }
    ::SetSysColors(2, elements, before);
    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
}

// A minimised window comes back restored on a second start (the unattended run's window, which
// goes behind the tray icon when minimised, follows the form's rule of tests/form).
TEST_F(Win32WindowTest, AMinimisedWindowComesBackRestored) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    Win32Window window("Pelvan");
    window.show();
    window.form().Button4Click();
    ::ShowWindow(window.window(), SW_MINIMIZE);
    EXPECT_TRUE(::IsIconic(window.window()));
    EXPECT_TRUE(::IsWindowVisible(window.window())) << "no unattended run: it stays minimised";
    window.form().showWindowOnRequest();
    EXPECT_FALSE(::IsIconic(window.window()));
    EXPECT_TRUE(::IsWindowVisible(window.window()));
    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
}

// F1, wherever the keyboard is in the window, opens the help over it; the window goes on.
TEST_F(Win32WindowTest, F1OpensTheHelp) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    Win32Window window("Pelvan");
    window.show();
    ::PostMessageW(window.control(Button4), WM_KEYDOWN, VK_F1, 0);
    HWND help = nullptr;
    EXPECT_TRUE(test::waitFor([&] {
        window.processEvents();  // the window's own loop, which takes the key
        help = ::FindWindowW(nullptr, L"Pelvan: pomoc");
        return help != nullptr;
    }));
    ::PostMessageW(help, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return !::FindWindowW(nullptr, L"Pelvan: pomoc"); }));
    ::SendMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.ended());
}
