// The window in USER32 and COMCTL32: controls built from the window definition (kControls),
// their events passed to TForm4, and the Skin that TForm4 works them through. Everything here
// runs on the thread that built the window.
#pragma once

#include "form/skin.h"
#include "form/tform4.h"
#include "views/live_tables.h"

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelvan {

class Win32Window final : public Skin {
public:
    // The message the notification-area icon sends the window, its lParam the mouse event.
    static constexpr UINT kTrayMessage = WM_APP + 2;

    // Builds the window and its controls (hidden), then the form (which loads the files,
    // FormCreate). `executablePath` gives the base name of the gateway's files.
    explicit Win32Window(const std::string& executablePath);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    TForm4& form() { return *form_; }
    HWND window() const { return window_; }
    // The control of `control` (a BUTTON, EDIT, STATIC, COMBOBOX or panel window).
    HWND control(Control control) const { return controls_[static_cast<size_t>(control)]; }
    HWND tabControl() const { return tabControl_; }
    // The page window of `tab`, shown while its tab is the selected one.
    HWND page(Tab tab) const { return pages_[static_cast<size_t>(tab)]; }
    // The text of item `index` of the combo box `box`.
    static std::wstring itemText(HWND box, int index);
    // The tabs as the tab control shows them now, in order.
    std::vector<Tab> shownTabs() const;

    // Shows the window for the first time.
    void show();
    // Runs the message loop until endProgram; returns its status.
    int run();
    // True once endProgram has been called.
    bool ended() const { return ended_; }

    // A call that asks the program to end in order (a console control event): it posts, so it
    // may run on any thread, at any time; the form's requestShutdown then runs on the window's
    // thread.
    std::function<void()> shutdownRequest() const;

    std::string text(Control control) override;
    void setText(Control control, const std::string& text) override;
    bool checked(Control control) override;
    void setChecked(Control control, bool on) override;
    void setVisible(Control control, bool shown) override;
    void setEnabled(Control control, bool enabled) override;
    void setColour(Control control, Colour colour) override;
    void setHint(Control control, const std::string& hint) override;
    void setItems(Control control, const std::vector<std::string>& items) override;
    int selectedIndex(Control control) override;
    void select(Control control, int index) override;
    void setLines(Control control, const std::vector<std::string>& lines) override;
    void appendLines(Control control, const std::vector<std::string>& lines) override;
    void setTabVisible(Tab tab, bool shown) override;
    void showTab(Tab tab) override;
    void resizeWindow(int width, int height) override;
    void setWindowVisible(bool shown) override;
    void closeWindow() override;
    void endProgram(int status) override;
    void startTimer(Timer timer, int intervalMs) override;
    void stopTimer(Timer timer) override;
    void repaint() override;
    void processEvents() override;
    void waitForEvents(int ms) override;
    void showError(const std::string& text) override;
    void showInformation(const std::string& title, const std::string& text) override;
    void setInvalid(Control control, bool invalid) override;
    bool ask(const std::string& question) override;
    bool headless() override { return false; }
    void setTrayIconVisible(bool shown) override;

private:
    static constexpr int kFirstControlId = 100;  // a control's id: its row in kControls, from here

    // The window classes, the window, its tab control, pages and every control of kControls
    // (win32_controls.cpp).
    void buildControls();
    HWND buildControl(const ControlDef& control, HWND parent);
    // Places every control, sizes the fonts for the window's DPI (at start and when it changes).
    void layOut();
    // The tab control and the status line across the client area, the pages in the tab's body.
    void layOutClientArea();
    HFONT fontOf(const ControlDef& control);
    // An item of a drop-down list that is not editable, or its field: the caption while
    // nothing is selected.
    void drawComboItem(const DRAWITEMSTRUCT& item);
    // What the tab "Pomiary" reads at each refresh.
    PlantSources plantSources();
    int scaled(int pixels) const;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The window's and its containers' messages (a panel's and a page's controls report to them).
    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void command(HWND from, int code);
    // A control's colours: its font colour, an invalid field's background.
    LRESULT colours(HWND control, HDC dc);
    void trayMessage(LPARAM event);
    // Runs `handler` of the form; an escaping error becomes the standard error message.
    void guarded(const std::function<void()>& handler);
    // A message of the loop that the window takes itself (the key F1); true when taken.
    bool takeKey(const MSG& msg);
    // The index of `control` in kControls, or -1.
    int controlIndex(HWND control) const;
    void selectPage(Tab tab);

    HWND window_ = nullptr;
    HWND tabControl_ = nullptr;
    HWND tooltip_ = nullptr;
    std::array<HWND, kControls.size()> controls_{};
    std::array<Colour, kControls.size()> colours_{};
    std::array<bool, kControls.size()> invalid_{};
    std::array<HWND, kTabs.size()> pages_{};
    std::array<bool, kTabs.size()> tabShown_{};
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HBRUSH invalidBrush_ = nullptr;
    bool trayIconShown_ = false;
    bool ended_ = false;
    int exitStatus_ = 0;
    std::unique_ptr<TForm4> form_;  // null until built: the controls' messages before then go nowhere
};

}  // namespace pelvan
