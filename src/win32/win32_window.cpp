/*
 * Stands between USER32 and the form. A message reaches windowProc, passes through handle (and
 * command for controls) and ends in a call on form_ inside guarded, while the form acts on the
 * screen through the Skin overrides, which send messages to the control windows. A Control's value
 * is the row for controls_, colours_ and invalid_, and a Tab's value the row for pages_ and
 * tabShown_. Colours and invalid marks are stored and the control invalidated; colours() hands
 * them out when it repaints. A form handler may call processEvents or waitForEvents, so other
 * handlers can run inside it, and ended_ is what tells the loops to stop.
 */
#include "win32/win32_window.h"

#include "base/event_log.h"
#include "form/error_line.h"
#include "win32/error_box.h"
#include "views/tone.h"
#include "win32/wide_text.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <exception>

namespace pelvan {

namespace {

constexpr UINT kShutdownMessage = WM_APP + 1;  // a console control event: end in order
constexpr UINT kTrayIconId = 1;
// The ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when the menu closes
// without a choice.
enum MenuItem : UINT { kShowWindow = 1, kEnd = 2 };

COLORREF toColorRef(Colour colour) {
    switch (colour) {
        case Colour::Red: return RGB(0xFF, 0x00, 0x00);
        case Colour::Green: return RGB(0x00, 0x80, 0x00);
        case Colour::HotLight: {
            // The system's, where it reads on the window's face (some themes make it light grey).
            const COLORREF system = ::GetSysColor(COLOR_HOTLIGHT);
            const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
            // A COLORREF holds red in its lowest byte, so the channels are taken out by macro
            // before the contrast is computed.
            const auto rgb = [](COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; };
            if (contrastRatio(rgb(system), rgb(face)) >= kReadableContrast) return system;
            return RGB(kHotLightBlue.r, kHotLightBlue.g, kHotLightBlue.b);
        }
        case Colour::Black:
        case Colour::Default: break;
    }
    return RGB(0x00, 0x00, 0x00);
}

// The buffer has one place more than the reported length, for the terminating null. A text of 5
// characters gets 6 places, GetWindowTextW returns 5 and the resize drops the null; an empty text
// ends as an empty string.
std::wstring windowText(HWND hwnd) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// `lines` as an edit control's text: CR LF between lines.
std::wstring joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        // The address test is for a batch that begins with an empty line: for {"", "a"} the text
        // is still empty at "a", yet the line break must be added, giving CR LF and then "a".
        // Testing for an empty text alone would lose that first line.
        if (!text.empty() || &line != &lines.front()) text += "\r\n";
        text += line;
    }
    return toWide(text);
}

// Registered by the desktop's shell when it (re)starts: the icon must be added again.
UINT taskbarCreatedMessage() {
    // Windows returns the same number for the same name throughout the session, so it is asked for
    // once.
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

}  // namespace

// The controls must exist before the form, which works through them from its own constructor.
// form_ is still null while that constructor runs, so a notification its writes cause is dropped
// in guarded.
Win32Window::Win32Window(const std::string& executablePath) {
    buildControls();
    form_ = std::make_unique<TForm4>(executablePath, *this);
}

// The form goes first, while its skin is whole.
Win32Window::~Win32Window() {
    // From here form_ is null, so messages that DestroyWindow sends find no form to call. The tray
    // icon goes before the window because the shell identifies it by the window's handle and
    // kTrayIconId.
    form_.reset();
    setTrayIconVisible(false);
    ::DestroyWindow(window_);
    ::DeleteObject(invalidBrush_);
}

std::wstring Win32Window::itemText(HWND box, int index) {
    const auto item = static_cast<WPARAM>(index);
    // For an index outside the list CB_GETLBTEXTLEN returns CB_ERR, which is -1; the maximum turns
    // it into a length of 0 and the result is an empty string. The terminating null that
    // CB_GETLBTEXT writes lands on the string's own terminator.
    std::wstring text(
        static_cast<size_t>(std::max<LRESULT>(::SendMessageW(box, CB_GETLBTEXTLEN, item, 0), 0)), L'\0');
    ::SendMessageW(box, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()));
    return text;
}

// The order is that of kTabs, whatever the order in which tabs were shown. A position in this list
// serves as the item index in the tab control, so setTabVisible must insert the items in the same
// order.
std::vector<Tab> Win32Window::shownTabs() const {
    std::vector<Tab> tabs;
    for (const TabDef& tab : kTabs)
        if (tabShown_[static_cast<size_t>(tab.id)]) tabs.push_back(tab.id);
    return tabs;
}

void Win32Window::show() {
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
}

int Win32Window::run() {
    MSG msg;
    // ended_ is tested before GetMessageW because processEvents, called from a handler, may
    // already have taken WM_QUIT off the queue; the loop would otherwise wait for a message that
    // never comes. GetMessageW returns 0 for WM_QUIT and -1 for an error, and both end the loop.
    while (!ended_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // A message taken by F1 or by the dialog keys (Tab, arrows) must not be dispatched as
        // well, or the key would act twice.
        if (takeKey(msg) || ::IsDialogMessageW(window_, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return exitStatus_;
}

std::function<void()> Win32Window::shutdownRequest() const {
    // The handle is captured by value and not `this`, so the call reads no member from another
    // thread.
    return [window = window_] { ::PostMessageW(window, kShutdownMessage, 0, 0); };
}

// The id gives the row, 103 being row 3, but the handle must match too: a window inside a control,
// such as a combo box's edit field, has an id of its own that could fall in the range.
int Win32Window::controlIndex(HWND hwnd) const {
    const int row = ::GetDlgCtrlID(hwnd) - kFirstControlId;
    if (row < 0 || row >= static_cast<int>(kControls.size()) || controls_[static_cast<size_t>(row)] != hwnd)
        return -1;
    return row;
}

// An exception must not leave a window procedure, since the frames above it belong to Windows.
// Calls into the form from messages therefore go through here, and before the form exists or after
// it is gone the handler is not run.
void Win32Window::guarded(const std::function<void()>& handler) {
    if (!form_) return;
    try {
        handler();
    } catch (const std::exception& e) {
        reportErrorOnStderr(e.what());
        showErrorBox(e.what());
    } catch (...) {
        reportErrorOnStderr("");
        showErrorBox("");
    }
}

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The creation parameter holds the object's address. It is kept with the window so that later
    // messages can find the object; a message that comes before this one finds null and takes the
    // default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // While window_ is null the default handling applies, since handle tells the main window from
    // a container by comparing with window_.
    if (!self || !self->window_) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(hwnd, message, wParam, lParam);
}

// The first switch serves the main window and its containers alike, because controls report to
// their direct parent. The second is for the main window alone.
LRESULT Win32Window::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // A zero lParam means that a menu or an accelerator sent the command, not a control;
            // nothing is done then.
            if (lParam) command(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == tabControl_ && header->code == TCN_SELCHANGE) {
                const int index = static_cast<int>(::SendMessageW(tabControl_, TCM_GETCURSEL, 0, 0));
                // The selected index counts shown tabs, so it can't be used as a Tab directly:
                // with the first tab of kTabs hidden, index 0 means the second one.
                const std::vector<Tab> tabs = shownTabs();
                if (index >= 0 && index < static_cast<int>(tabs.size()))
                    selectPage(tabs[static_cast<size_t>(index)]);
            }
            return 0;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->CtlType != ODT_COMBOBOX) break;
            drawComboItem(*item);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            // A zero brush means that colours() has no wish, and the default handling then chooses
            // the colours.
            if (const LRESULT brush = colours(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)))
                return brush;
            break;
        case WM_PAINT:
            // The main window and the pages have no row in kControls and are left to the default
            // painting; what remains is a panel.
            if (hwnd == window_ || controlIndex(hwnd) < 0) break;
            {
                // A panel: an etched frame, as a group of controls.
                PAINTSTRUCT paint;
                // BeginPaint also marks the area as painted; without it Windows would send
                // WM_PAINT again and again.
                HDC dc = ::BeginPaint(hwnd, &paint);
                RECT rect;
                ::GetClientRect(hwnd, &rect);
                ::DrawEdge(dc, &rect, EDGE_ETCHED, BF_RECT);
                ::EndPaint(hwnd, &paint);
            }
            return 0;
        default: break;
    }
    if (hwnd != window_) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        // startTimer adds 1 to the Timer's value to make the id, and this takes it off again.
        case WM_TIMER: guarded([&] { form_->TimerTick(static_cast<Timer>(wParam - 1)); }); return 0;
        case WM_SIZE:
            // A minimised window: the form may send it back behind the tray icon.
            if (wParam == SIZE_MINIMIZED)
                guarded([&] { form_->hideOnRequest(); });
            else
                layOutClientArea();
            return 0;
        case WM_CLOSE:
            // FormClose decides; a window that may close hides until the program ends.
            guarded([&] {
                // The default handling of WM_CLOSE would destroy the window. It is not called, so
                // the handle stays valid for the form until the destructor.
                if (form_->FormClose()) ::ShowWindow(window_, SW_HIDE);
            });
            return 0;
        // This only agrees to the end of the session. Nothing is saved yet, because the session
        // may still be kept, in which case WM_ENDSESSION comes with a zero wParam.
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // The system ends the process once this returns: the settings are saved before. A
            // cycle that runs beneath this message has its wait failed and STOP checked.
            if (wParam)
                guarded([&] {
                    form_->requestShutdown();
                    // requestShutdown may already have led to endProgram; FormClose is then not
                    // called a second time.
                    if (!ended_) form_->FormClose();
                });
            return 0;
        case WM_DPICHANGED: {
            // The new DPI is stored before layOut, which sizes the fonts by it.
            dpi_ = HIWORD(wParam);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            layOut();
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case kShutdownMessage: guarded([&] { form_->requestShutdown(); }); return 0;
        case kTrayMessage: trayMessage(lParam); return 0;
        default: break;
    }
    // The number is known only at run time, so it can't be a case of the switch.
    if (message == taskbarCreatedMessage() && trayIconShown_) {
        // The shell has lost the icon while the flag still says it is shown. The flag is cleared
        // first, or setTrayIconVisible would see no change and return.
        trayIconShown_ = false;
        setTrayIconVisible(true);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Window::command(HWND from, int code) {
    const int row = controlIndex(from);
    if (row < 0) return;
    const ControlDef& control = kControls[static_cast<size_t>(row)];
    switch (control.kind) {
        case ControlKind::Button:
            if (code == BN_CLICKED) guarded([&] { form_->Click(control.id); });
            break;
        case ControlKind::CheckBox:
            if (code == BN_CLICKED) guarded([&] { form_->Change(control.id); });
            break;
        case ControlKind::Edit:
            // A single-line EDIT sends EN_CHANGE for SetWindowTextW as well as for typing, so a
            // setText that alters such a field comes back here as a Change. BM_SETCHECK and
            // CB_SETCURSEL send no such notification, so setChecked and select do not.
            if (code == EN_CHANGE) guarded([&] { form_->Change(control.id); });
            break;
        case ControlKind::ComboBox:
            if (code == CBN_SELCHANGE && control.editable) {
                // The field takes the chosen item only after this notification: it takes it now.
                const int index = static_cast<int>(::SendMessageW(from, CB_GETCURSEL, 0, 0));
                if (index < 0) break;
                ::SetWindowTextW(from, itemText(from, index).c_str());
            }
            if (code == CBN_SELCHANGE || (code == CBN_EDITCHANGE && control.editable))
                guarded([&] { form_->Change(control.id); });
            break;
        default: break;
    }
}

// The order of the tests decides: a memo first, then an invalid edit field, then the font colour.
// An edit field never gets its font colour here, so a valid one returns 0 even when colours_ holds
// Red. The brush fills the control and SetBkColor the ground behind the characters, so the two
// must agree. The system's brushes are not ours to delete; invalidBrush_ is, in the destructor.
LRESULT Win32Window::colours(HWND hwnd, HDC dc) {
    const int row = controlIndex(hwnd);
    if (row < 0) return 0;
    const auto i = static_cast<size_t>(row);
    const ControlKind kind = kControls[i].kind;
    if (kind == ControlKind::Memo) {
        // Read-only, yet white as a text to read, not grey as a disabled field.
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    if (kind == ControlKind::Edit && invalid_[i]) {
        ::SetBkColor(dc, RGB(0xFF, 0xD6, 0xD6));
        return reinterpret_cast<LRESULT>(invalidBrush_);
    }
    if (colours_[i] == Colour::Default || kind == ControlKind::Edit) return 0;
    ::SetTextColor(dc, toColorRef(colours_[i]));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

std::string Win32Window::text(Control control) {
    HWND hwnd = this->control(control);
    const ControlDef& def = definition(control);
    switch (def.kind) {
        case ControlKind::Edit:
        case ControlKind::Label:
        case ControlKind::StatusLine: return fromWide(windowText(hwnd));
        case ControlKind::ComboBox: {
            if (def.editable) return fromWide(windowText(hwnd));
            const int index = selectedIndex(control);
            // With nothing selected the answer is empty, although the field then draws a caption.
            return index < 0 ? std::string() : fromWide(itemText(hwnd, index));
        }
        default: return {};
    }
}

void Win32Window::setText(Control control, const std::string& text) {
    const ControlDef& def = definition(control);
    switch (def.kind) {
        case ControlKind::ComboBox:
            // A list that is not editable changes its text through select, so a text for it is
            // ignored.
            if (!def.editable) return;
            [[fallthrough]];
        case ControlKind::Edit:
        case ControlKind::Label:
        case ControlKind::StatusLine: break;
        default: return;
    }
    const std::wstring wide = toWide(text);
    // An equal text is not written again: that would move the caret in an edit field and could
    // raise another Change.
    if (windowText(this->control(control)) == wide) return;
    ::SetWindowTextW(this->control(control), wide.c_str());
    if (def.kind == ControlKind::StatusLine) layOutClientArea();  // it may take more lines, or fewer
}

bool Win32Window::checked(Control control) {
    return ::SendMessageW(this->control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Window::setChecked(Control control, bool on) {
    ::SendMessageW(this->control(control), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32Window::setVisible(Control control, bool shown) {
    ::ShowWindow(this->control(control), shown ? SW_SHOW : SW_HIDE);
}

void Win32Window::setEnabled(Control control, bool enabled) {
    ::EnableWindow(this->control(control), enabled);
}

void Win32Window::setColour(Control control, Colour colour) {
    colours_[static_cast<size_t>(control)] = colour;
    ::InvalidateRect(this->control(control), nullptr, TRUE);
}

// The tooltip finds the tool by hwnd and uId together, so both must be the values the tool was
// added with.
void Win32Window::setHint(Control control, const std::string& hint) {
    const std::wstring text = toWide(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(this->control(control));
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Drawing is off while the list is refilled, so the steps in between don't flicker. Afterwards
// nothing is selected and earlier indexes no longer hold: the caller must select again.
void Win32Window::setItems(Control control, const std::vector<std::string>& items) {
    HWND box = this->control(control);
    ::SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const auto& item : items)
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(item).c_str()));
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(box, nullptr, TRUE);
}

// CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; select with -1 clears the
// selection in turn.
int Win32Window::selectedIndex(Control control) {
    return static_cast<int>(::SendMessageW(this->control(control), CB_GETCURSEL, 0, 0));
}

void Win32Window::select(Control control, int index) {
    ::SendMessageW(this->control(control), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32Window::setLines(Control control, const std::vector<std::string>& lines) {
    ::SetWindowTextW(this->control(control), joinedLines(lines).c_str());
}

void Win32Window::appendLines(Control control, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    HWND memo = this->control(control);
    const int length = ::GetWindowTextLengthW(memo);
    std::wstring block = joinedLines(lines);
    // The existing text does not end with a line break, so the batch brings one; an empty memo
    // gets none, or it would begin with a blank line.
    if (length > 0) block.insert(0, L"\r\n");
    // One insertion for the whole batch, the caret at the end: the newest line comes into view.
    ::SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(length), length);
    ::SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(block.c_str()));
    // As many lines as the log keeps: the oldest beyond them go.
    const auto count = static_cast<size_t>(::SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
    if (count > EventLog::kMaxLines) {
        const LRESULT cut = ::SendMessageW(memo, EM_LINEINDEX, count - EventLog::kMaxLines, 0);
        ::SendMessageW(memo, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(memo, EM_SETSEL, 0, cut);
        ::SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        // The cut left the caret at the start. It goes back to the end, or EM_SCROLLCARET below
        // would bring the oldest line into view.
        const int end = ::GetWindowTextLengthW(memo);
        ::SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(end), end);
        ::SendMessageW(memo, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(memo, nullptr, TRUE);
    }
    ::SendMessageW(memo, EM_SCROLLCARET, 0, 0);
}

void Win32Window::setTabVisible(Tab tab, bool shown) {
    tabShown_[static_cast<size_t>(tab)] = shown;
    // The tab control's items are the shown tabs, in the definition's order.
    const int current = static_cast<int>(::SendMessageW(tabControl_, TCM_GETCURSEL, 0, 0));
    // What the tab control holds now is read from the items' lParam, since tabShown_ has already
    // changed.
    const std::vector<Tab> before = [&] {
        std::vector<Tab> tabs;
        const int count = static_cast<int>(::SendMessageW(tabControl_, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            TCITEMW item{};
            item.mask = TCIF_PARAM;
            ::SendMessageW(tabControl_, TCM_GETITEMW, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(&item));
            tabs.push_back(static_cast<Tab>(item.lParam));
        }
        return tabs;
    }();
    const std::vector<Tab> after = shownTabs();
    if (before == after) return;
    // The selection is remembered as a Tab because indexes shift: with three tabs shown and the
    // third selected, hiding the second moves it from index 2 to 1.
    const Tab selected = current >= 0 && current < static_cast<int>(before.size())
                             ? before[static_cast<size_t>(current)]
                             : Tab::Service;
    ::SendMessageW(tabControl_, TCM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < after.size(); ++i) {
        // The Tab's value is used as the row in kTabs, so the table must keep the order of the
        // enumeration.
        std::wstring caption = toWide(kTabs[static_cast<size_t>(after[i])].caption);
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = caption.data();
        item.lParam = static_cast<LPARAM>(after[i]);
        ::SendMessageW(tabControl_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // A selected tab that was just hidden gives way to the first shown one. With no tab left,
    // showTab does not find Tab::Service and returns, leaving the pages as they are.
    showTab(tabShown_[static_cast<size_t>(selected)] ? selected
            : after.empty()                          ? Tab::Service
                                                     : after.front());
    layOutClientArea();  // the tabs' rows may change the body
}

void Win32Window::showTab(Tab tab) {
    const std::vector<Tab> tabs = shownTabs();
    const auto at = std::find(tabs.begin(), tabs.end(), tab);
    if (at == tabs.end()) return;
    ::SendMessageW(tabControl_, TCM_SETCURSEL, static_cast<WPARAM>(at - tabs.begin()), 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page must be changed here as well.
    selectPage(tab);
}

void Win32Window::selectPage(Tab tab) {
    for (const TabDef& each : kTabs)
        if (each.id != tab) ::ShowWindow(pages_[static_cast<size_t>(each.id)], SW_HIDE);
    ::ShowWindow(pages_[static_cast<size_t>(tab)], SW_SHOW);
}

// The size is that of the client area, before scaling. The adjustment moves left and top below
// zero: with a frame of 8 on either side a scaled width of 400 becomes -8 to 408, and the window
// is 416 wide.
void Win32Window::resizeWindow(int width, int height) {
    RECT rect{0, 0, scaled(width), scaled(height)};
    ::AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi_);
    ::SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// SW_SHOW would leave a minimised window minimised, so that one is restored instead.
void Win32Window::setWindowVisible(bool shown) {
    if (!shown) {
        ::ShowWindow(window_, SW_HIDE);
        return;
    }
    ::ShowWindow(window_, ::IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(window_);
}

// Sent, not posted: the form's FormClose has run by the time this returns.
void Win32Window::closeWindow() { ::SendMessageW(window_, WM_CLOSE, 0, 0); }

// WM_QUIT wakes a loop that waits in GetMessageW; ended_ covers the case in which a nested
// processEvents takes that message first.
void Win32Window::endProgram(int status) {
    ended_ = true;
    exitStatus_ = status;
    ::PostQuitMessage(status);
}

// The ids begin at 1, as a timer's id must not be zero: the Timer of value 0 gets id 1. Starting a
// running timer replaces it and begins its interval anew. An interval of zero or less becomes 1
// ms.
void Win32Window::startTimer(Timer timer, int intervalMs) {
    ::SetTimer(window_, static_cast<UINT_PTR>(timer) + 1, static_cast<UINT>(std::max(intervalMs, 1)),
               nullptr);
}

// KillTimer does not remove a WM_TIMER already in the queue, so one more tick may follow.
void Win32Window::stopTimer(Timer timer) { ::KillTimer(window_, static_cast<UINT_PTR>(timer) + 1); }

// Nothing is invalidated here: only areas already waiting to be painted are painted, at once and
// not when the queue is empty.
void Win32Window::repaint() { ::RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

void Win32Window::processEvents() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return;  // endProgram has ended the loop
        if (takeKey(msg) || ::IsDialogMessageW(window_, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void Win32Window::waitForEvents(int ms) {
    // The deadline is fixed once, so a stream of messages doesn't lengthen the wait. A negative
    // time counts as 0: the waiting messages are handled once and the call returns.
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(ms, 0));
    for (;;) {
        processEvents();
        const ULONGLONG now = ::GetTickCount64();
        // Past this test `now` is below the deadline, so the unsigned subtraction for the sleep
        // can't wrap round.
        if (ended_ || now >= deadline) return;
        // Sleeps until a message comes; the deadline at the latest.
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
    }
}

void Win32Window::showError(const std::string& text) { showErrorBox(text, window_); }

void Win32Window::showInformation(const std::string& title, const std::string& text) {
    showInformationBox(title, text, window_);
}

bool Win32Window::takeKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_F1) return false;
    // F1 pressed in a window that is neither this one nor inside it, such as a message box, is
    // left to that window.
    if (msg.hwnd != window_ && !::IsChild(window_, msg.hwnd)) return false;
    guarded([&] { form_->Click(Control::ButtonHelp); });
    return true;
}

void Win32Window::setInvalid(Control control, bool invalid) {
    invalid_[static_cast<size_t>(control)] = invalid;
    ::InvalidateRect(this->control(control), nullptr, TRUE);
}

bool Win32Window::ask(const std::string& question) {
    // A task dialog with buttons of its own: "Tak" and "Nie" whatever the system's language.
    const std::wstring text = toWide(question);
    const TASKDIALOG_BUTTON buttons[] = {{IDYES, L"Tak"}, {IDNO, L"Nie"}};
    TASKDIALOGCONFIG dialog{};
    dialog.cbSize = sizeof dialog;
    // A hidden window, as when only the tray icon shows, is not used as the owner.
    dialog.hwndParent = ::IsWindowVisible(window_) ? window_ : nullptr;
    dialog.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
    dialog.pszWindowTitle = L"Pelvan";
    dialog.pszMainIcon = TD_WARNING_ICON;
    dialog.pszContent = text.c_str();
    dialog.cButtons = std::size(buttons);
    dialog.pButtons = buttons;
    dialog.nDefaultButton = IDNO;
    int pressed = IDNO;
    // A dialog that could not be shown counts as "Nie", which is also the default button.
    if (FAILED(::TaskDialogIndirect(&dialog, &pressed, nullptr, nullptr))) return false;
    return pressed == IDYES;
}

void Win32Window::setTrayIconVisible(bool shown) {
    // trayIconShown_ follows what the shell accepted, not what was asked for: after a failed
    // NIM_ADD it stays false, and the next call with true tries again.
    if (shown == trayIconShown_) return;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = kTrayIconId;
    if (!shown) {
        ::Shell_NotifyIconW(NIM_DELETE, &icon);
        trayIconShown_ = false;
        return;
    }
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kTrayMessage;
    // The icon belongs to the window class, so it is not destroyed here.
    icon.hIcon = reinterpret_cast<HICON>(::GetClassLongPtrW(window_, GCLP_HICONSM));
    wcscpy_s(icon.szTip, L"Pelvan: odpytuje sterowniki");
    // Where the desktop has no notification area, nothing shows and nothing else changes.
    trayIconShown_ = ::Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
}

void Win32Window::trayMessage(LPARAM event) {
    switch (static_cast<UINT>(event)) {
        case WM_LBUTTONUP:
        // A double click arrives as button up, double click and button up again, so the request
        // reaches the form more than once.
        case WM_LBUTTONDBLCLK: guarded([&] { form_->showWindowOnRequest(); }); return;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU: {
            HMENU menu = ::CreatePopupMenu();
            ::AppendMenuW(menu, MF_STRING, kShowWindow, L"Pokaż okno");
            ::AppendMenuW(menu, MF_STRING, kEnd, L"Zakończ");
            POINT at;
            ::GetCursorPos(&at);
            // The menu closes when the operator clicks elsewhere only if its owner is in front.
            ::SetForegroundWindow(window_);
            // TPM_RETURNCMD gives the choice as the result instead of a WM_COMMAND. The empty
            // message posted after it lets the menu close properly when the operator clicks
            // elsewhere.
            const auto item = static_cast<UINT>(::TrackPopupMenu(
                menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr));
            ::PostMessageW(window_, WM_NULL, 0, 0);
            ::DestroyMenu(menu);
            // The menu is already destroyed when the form is called, so a handler that takes long
            // or ends the program leaves no menu behind.
            if (item == kShowWindow) guarded([&] { form_->showWindowOnRequest(); });
            if (item == kEnd) guarded([&] { form_->endOnRequest(); });
            return;
        }
        default: return;
    }
}

}  // namespace pelvan
