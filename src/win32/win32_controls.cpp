// The controls of the window definition: each row of kControls becomes one child window, placed
// in its tab's panel; a tab is a page window over the tab control's body holding its panel
// across the top and its memo, if any, filling the rest. Places are the definition's pixels at
// 96 DPI, scaled to the window's DPI.
#include "win32/win32_window.h"

#include "base/event_log.h"
#include "win32/plant_view.h"
#include "win32/ui_font.h"
#include "win32/wide_text.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace pelvan {

namespace {

constexpr const wchar_t* kWindowClass = L"PelvanWindow";
constexpr const wchar_t* kPaneClass = L"PelvanPane";  // a tab's page and a panel
constexpr int kDropDownHeight = 200;                  // a combo box's list, at 96 DPI
constexpr int kIconResource = 1;                      // pelvan.rc

HINSTANCE instance() { return ::GetModuleHandleW(nullptr); }

// The program's icon (resource 1) at `pixels`; the system's generic one where it is missing.
HICON programIcon(int pixels) {
    if (auto* icon = static_cast<HICON>(
            ::LoadImageW(instance(), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, pixels, pixels, 0)))
        return icon;
    return ::LoadIconW(nullptr, IDI_APPLICATION);
}

void registerClass(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;  // a panel's frame is drawn whole at every size
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = instance();
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    windowClass.hIcon = programIcon(::GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = programIcon(::GetSystemMetrics(SM_CXSMICON));
    windowClass.lpszClassName = name;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when registered before (a second window)
}

// The window class and styles a control of `control`'s kind is made of.
std::tuple<const wchar_t*, DWORD, DWORD> classAndStyles(const ControlDef& control) {
    // Without WS_VISIBLE: buildControl adds it for the controls that start shown.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (control.tabStop ? WS_TABSTOP : 0);
    switch (control.kind) {
        // WS_EX_CONTROLPARENT lets IsDialogMessageW step with Tab into the panel's children;
        // without it the keyboard would pass the whole group by.
        case ControlKind::Panel: return {kPaneClass, WS_CHILD | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
        case ControlKind::Button: return {L"BUTTON", style | BS_PUSHBUTTON, 0};
        case ControlKind::CheckBox: return {L"BUTTON", style | BS_AUTOCHECKBOX, 0};
        // SS_NOTIFY makes the label take mouse messages, which its tooltip needs; the status line
        // has no tooltip and goes without. SS_NOPREFIX shows an ampersand as it is instead of
        // underlining the next letter.
        case ControlKind::Label: return {L"STATIC", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0};
        case ControlKind::StatusLine: return {L"STATIC", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0};
        case ControlKind::Edit:
            return {L"EDIT", style | ES_AUTOHSCROLL | (control.centred ? ES_CENTER : ES_LEFT),
                    WS_EX_CLIENTEDGE};
        case ControlKind::ComboBox:
            if (control.editable)
                return {L"COMBOBOX", style | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0};
            // Drawn here: its caption is the prompt while nothing is selected.
            return {L"COMBOBOX", style | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                    0};
        case ControlKind::Memo:
            // Horizontal scrolling turns word wrap off, so one line of text is one line of the
            // memo; appendLines counts on that when it trims by line number.
            return {L"EDIT",
                    style | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                        ES_AUTOHSCROLL,
                    WS_EX_CLIENTEDGE};
    }
    return {L"STATIC", style, 0};
}

// The width a drop-down list needs to show its longest item whole in `font`.
int widthForItems(HWND box, HFONT font) {
    // A fresh DC carries the system's default font, so the box's font is selected for measuring
    // and the old one is put back before the release.
    HDC dc = ::GetDC(box);
    const HGDIOBJ old = ::SelectObject(dc, font);
    int widest = 0;
    const int count = static_cast<int>(::SendMessageW(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const std::wstring item = Win32Window::itemText(box, i);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(box, dc);
    // With a widest item of 100 pixels and a scroll bar 17 wide, 96 DPI gives 100 + 17 + 12 = 129.
    const UINT dpi = ::GetDpiForWindow(box);
    // The text's margins and the drop-down button.
    return widest + ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi) + ::MulDiv(12, static_cast<int>(dpi), 96);
}

}  // namespace

PlantSources Win32Window::plantSources() {
    Gateway& gateway = form_->gateway();
    return PlantSources{gateway.addresses().fileItems(), gateway.cycle().controllers(), gateway.store(),
                        gateway.cycle().running()};
}

// MulDiv rounds to the nearest pixel: 5 at 144 DPI is 7.5 and becomes 8.
int Win32Window::scaled(int pixels) const {
    return ::MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

// Fonts made here are cached by DPI, weight, size and pitch and are not deleted, because controls
// go on using the handle they were given. A control with neither a size nor a fixed pitch shares
// uiFont's handle.
HFONT Win32Window::fontOf(const ControlDef& control) {
    const Font& font = control.font;
    if (font.points == 0 && !font.fixedPitch) return uiFont(dpi_, font.bold);
    static std::map<std::tuple<UINT, bool, int, bool>, HFONT> fonts;
    HFONT& made = fonts[{dpi_, font.bold, font.points, font.fixedPitch}];
    if (made) return made;
    // Starts from the UI font, so that its face, weight and character set carry over where nothing
    // below replaces them.
    LOGFONTW logFont{};
    ::GetObjectW(uiFont(dpi_, font.bold), sizeof logFont, &logFont);
    // A negative height asks for the height of the characters rather than of the whole cell: 9
    // points give -12 at 96 DPI and -18 at 144.
    logFont.lfHeight = -::MulDiv(font.points, static_cast<int>(dpi_), 72);
    if (font.fixedPitch) {
        logFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        wcscpy_s(logFont.lfFaceName,
                 L"Consolas");  // the mapper takes another fixed-pitch face where it is missing
    }
    made = ::CreateFontIndirectW(&logFont);
    return made;
}

// Creates the window without a size, since layOut places it once all controls exist, then fills in
// what its kind starts with. form_ is still null here, so notifications sent meanwhile do not
// reach the form.
HWND Win32Window::buildControl(const ControlDef& control, HWND parent) {
    const auto [windowClass, style, exStyle] = classAndStyles(control);
    // The row comes from the element's address, so `control` must be a reference into kControls
    // and not a copy. The row also makes the control id, from which controlIndex finds the row
    // again.
    const auto row = static_cast<size_t>(&control - kControls.data());
    HWND hwnd = ::CreateWindowExW(
        exStyle, windowClass, toWide(control.caption).c_str(),
        style | (shownAsDefined(control) ? WS_VISIBLE : 0), 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(row))), instance(),
        this);
    switch (control.kind) {
        case ControlKind::CheckBox:
            ::SendMessageW(hwnd, BM_SETCHECK, control.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::ComboBox:
            for (const char* item : control.items)
                ::SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(item).c_str()));
            break;
        case ControlKind::Memo:
            ::SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);  // as much text as the system allows
            break;
        default: break;
    }
    // Filled by row here but changed by Control value in setColour, so the two must be the same
    // number.
    colours_[row] = control.colour;
    if (control.kind != ControlKind::Panel && control.kind != ControlKind::Memo &&
        control.kind != ControlKind::StatusLine) {
        // Every control gets its tool, so that setHint only changes its text.
        const std::wstring hint = toWide(control.hint);
        // TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself. The pair of
        // hwnd and uId names the tool, and setHint must pass the same pair.
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
        tool.lpszText = const_cast<wchar_t*>(hint.c_str());
        ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    return hwnd;
}

// The order matters: window_ comes first, as the parent and because windowProc calls handle only
// once it is set; then the DPI, which scaled and the fonts need; then the tab control, the tooltip
// and the pages; last the controls, whose parents must exist.
void Win32Window::buildControls() {
    registerClass(kWindowClass, windowProc);
    registerClass(kPaneClass, windowProc);
    // The size is in unscaled pixels because the DPI is known only once the window exists;
    // resizeWindow corrects it at the end.
    window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, toWide(kWindowCaption).c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                kClientWidth, kClientHeight, nullptr, nullptr, instance(), this);
    if (!window_) throw std::runtime_error("Nie można utworzyć okna programu (CreateWindowEx).");
    dpi_ = ::GetDpiForWindow(window_);
    // Kept for the window's life, since colours returns it at each paint of an invalid field; the
    // destructor deletes it.
    invalidBrush_ = ::CreateSolidBrush(RGB(0xFF, 0xD6, 0xD6));
    tabControl_ =
        ::CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0,
                          0, 0, window_, nullptr, instance(), nullptr);
    ::SetWindowLongPtrW(tabControl_, GWLP_ID, 1);  // PageControl1
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance(), nullptr);
    ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scaled(400));  // long hints wrap

    // The pages are siblings of the tab control, not its children, and start hidden; selectPage
    // shows one at a time.
    for (const TabDef& tab : kTabs) {
        pages_[static_cast<size_t>(tab.id)] =
            tab.id == Tab::Measurements
                ? createPlantView(window_, [this] { return plantSources(); })
                : ::CreateWindowExW(WS_EX_CONTROLPARENT, kPaneClass, toWide(tab.name).c_str(),
                                    WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, window_, nullptr, instance(),
                                    this);
        if (!pages_[static_cast<size_t>(tab.id)])
            throw std::runtime_error("Nie można utworzyć karty okna programu.");
        tabShown_[static_cast<size_t>(tab.id)] = true;
    }
    // The panel window of each tab, filled when its row is met. A tab's panel must stand in
    // kControls before the controls that go on it, or they would get a null parent.
    std::array<HWND, kTabs.size()> panels{};
    for (const ControlDef& control : kControls) {
        const auto tab = static_cast<size_t>(control.tab);
        HWND parent = control.kind == ControlKind::StatusLine                                   ? window_
                      : control.kind == ControlKind::Panel || control.kind == ControlKind::Memo ? pages_[tab]
                                                                                                : panels[tab];
        HWND hwnd = controls_[static_cast<size_t>(control.id)] = buildControl(control, parent);
        if (control.kind == ControlKind::Panel) panels[tab] = hwnd;
    }
    // The tab control has no items yet, so they differ from the marks in tabShown_ and every tab
    // is inserted, whichever one is named here.
    setTabVisible(Tab::Service, true);  // the tab items, all shown
    layOut();
    resizeWindow(kClientWidth, kClientHeight);
    selectPage(Tab::Service);
}

// Runs at start and after each DPI change. It reads dpi_ through scaled and fontOf, so dpi_ must
// be current before the call.
void Win32Window::layOut() {
    ::SendMessageW(tabControl_, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi_)), FALSE);
    ::SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi_)), FALSE);
    for (const ControlDef& control : kControls) {
        HWND hwnd = controls_[static_cast<size_t>(control.id)];
        ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(control)), FALSE);
        if (control.place.width == 0) continue;  // panels, memos and the status line follow the window
        int x = scaled(control.place.x);
        int width = scaled(control.place.width);
        int height = scaled(control.place.height);
        // For a place 24 high at 96 DPI the field gets 18, a list row 16, and the window 24 + 200
        // = 224 with its list.
        if (control.kind == ControlKind::ComboBox) {
            // A combo box's height is its list's; its field takes the font's height.
            ::SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height - scaled(6));
            if (!control.editable)
                ::SendMessageW(hwnd, CB_SETITEMHEIGHT, 0, height - scaled(8));  // its list's rows
            if (control.fitItems) {
                // The box grows to its longest item and then shifts left as far as needed, so that
                // its right edge stays inside the right margin.
                width = std::max(width, widthForItems(hwnd, fontOf(control)));
                x = std::min(x, scaled(kClientWidth - kRightMargin) - width);
            }
            height += scaled(kDropDownHeight);
        }
        ::MoveWindow(hwnd, x, scaled(control.place.y), width, height, FALSE);
    }
    layOutClientArea();
    ::InvalidateRect(window_, nullptr, TRUE);
}

void Win32Window::layOutClientArea() {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int width = client.right;
    // The status line: as many lines as its text takes at this width.
    HWND status = control(Control::LabelStatus);
    const int margin = scaled(kStatusLineMargin);
    const std::wstring text = toWide(this->text(Control::LabelStatus));
    HDC dc = ::GetDC(status);
    const HGDIOBJ old = ::SelectObject(dc, fontOf(definition(Control::LabelStatus)));
    RECT lines{0, 0, std::max(width - 2 * margin, 1), 0};
    ::DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &lines, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(status, dc);
    const int statusHeight = lines.bottom + scaled(4);
    const int tabHeight = std::max(static_cast<int>(client.bottom) - statusHeight, 0);
    RECT before;
    ::GetWindowRect(status, &before);
    ::MoveWindow(tabControl_, 0, 0, width, tabHeight, TRUE);
    ::MoveWindow(status, margin, tabHeight + scaled(2), width - 2 * margin, lines.bottom, TRUE);
    // Its new text drawn whole, and what its old place showed painted over: a line that moved
    // or shrank never leaves its old pixels behind, nor a blank line until the next text.
    RECT after;
    ::GetWindowRect(status, &after);
    if (!::EqualRect(&before, &after))
        ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    else
        ::InvalidateRect(status, nullptr, TRUE);

    RECT body{0, 0, width, tabHeight};
    ::SendMessageW(tabControl_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&body));
    const int bodyWidth = std::max(static_cast<int>(body.right - body.left), 0);
    const int bodyHeight = std::max(static_cast<int>(body.bottom - body.top), 0);
    for (const TabDef& tab : kTabs)
        ::SetWindowPos(pages_[static_cast<size_t>(tab.id)], HWND_TOP, body.left, body.top, bodyWidth,
                       bodyHeight, SWP_NOACTIVATE);
    // In each page: its panel across the top, its memo below.
    for (const ControlDef& control : kControls) {
        HWND hwnd = controls_[static_cast<size_t>(control.id)];
        if (control.kind == ControlKind::Panel) {
            ::MoveWindow(hwnd, 0, 0, bodyWidth, scaled(control.place.height), TRUE);
        } else if (control.kind == ControlKind::Memo) {
            for (const ControlDef& panel : kControls)
                if (panel.kind == ControlKind::Panel && panel.tab == control.tab) {
                    const int top = scaled(panel.place.height);
                    ::MoveWindow(hwnd, 0, top, bodyWidth, std::max(bodyHeight - top, 0), TRUE);
                }
        }
    }
}

}  // namespace pelvan

namespace pelvan {

// Draws both the closed field and the list rows of the boxes that are not editable; the box asks
// for one item at a time through WM_DRAWITEM.
void Win32Window::drawComboItem(const DRAWITEMSTRUCT& item) {
    const int row = controlIndex(item.hwndItem);
    if (row < 0) return;
    std::wstring text;
    // An itemID of -1 means no item: the closed field then shows the prompt, while a row of an
    // empty list stays blank.
    if (item.itemID != static_cast<UINT>(-1)) {
        text = itemText(item.hwndItem, static_cast<int>(item.itemID));
    } else if (item.itemState & ODS_COMBOBOXEDIT) {
        text = toWide(kControls[static_cast<size_t>(row)].caption);  // the prompt
    }
    // The background is filled first, because the text is drawn transparently over it; the focus
    // frame goes on top.
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::SetBkMode(item.hDC, TRANSPARENT);
    RECT textRect = item.rcItem;
    textRect.left += scaled(3);
    ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &textRect,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (item.itemState & ODS_FOCUS) ::DrawFocusRect(item.hDC, &item.rcItem);
}

}  // namespace pelvan
