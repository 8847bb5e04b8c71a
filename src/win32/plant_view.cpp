/*
 * Builds a child window with a table of controllers, a table of slaves and a trend chart of the
 * chosen slave, refreshed once a second while it is shown. The window procedure keeps a PlantView
 * in the window's user data and passes it every message; refresh() calls the sources, rebuilds
 * both tables, restores the selection and fetches the trend samples. The list views store only a
 * row count and ask back for cell texts through WM_NOTIFY, so the tables held in PlantView must
 * match what they show. The chart window has no state: it finds the PlantView through its parent
 * and paints the samples, time and title last stored there.
 */
#include "win32/plant_view.h"

#include "views/trend_chart.h"
#include "win32/ui_font.h"
#include "win32/wide_text.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pelvan {

namespace {

constexpr wchar_t kViewClass[] = L"PelvanPlantView";
constexpr wchar_t kChartClass[] = L"PelvanTrendChart";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 1000;
constexpr int kMargin = 2;           // around and between the controls, at 96 DPI
constexpr int kCellPadding = 12;     // a list view cell's and header's margins, at 96 DPI
constexpr int kSlaveCellMargin = 2;  // the margin each side of a slave cell's text, at 96 DPI
// Labels are drawn without clipping, so the width only fixes where the alignment edges lie.
constexpr int kTextBox = 400;        // width of the box a chart label is aligned in
// Used for a run of one sample. Rounded up it gives 2 pixels, so the dot is 5 pixels across.
constexpr double kDotRadius = 1.5;

// Starts at 1 because TrackPopupMenu returns 0 when the menu is dismissed without a choice.
enum CopyChoice { kCopyControllers = 1, kCopySlaves, kCopyTrend };

COLORREF colour(Rgb rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

// A plain and bold pair that may be shared or owned; `owned` decides whether release() deletes the
// handles or just forgets them.
struct ListFonts {
    HFONT plain = nullptr;
    HFONT bold = nullptr;
    bool owned = false;  // made here (a smaller size), not the shared UI font

    // Resets the struct as well, so a second call finds `owned` false and deletes nothing. The
    // fonts must no longer be in use by a control or selected into a device context.
    void release() {
        if (owned) {
            DeleteObject(plain);
            DeleteObject(bold);
        }
        *this = {};
    }
};

// The UI font at `pixels` high, plain and bold, owned by the caller.
ListFonts sizedFonts(UINT dpi, int pixels) {
    // Starts from the shared font's description, so the copies keep its face and character set and
    // differ only in height and weight.
    LOGFONTW font{};
    GetObjectW(uiFont(dpi), sizeof(font), &font);
    // A negative height asks for the height of the characters; a positive one would mean the whole
    // line cell with its inner leading.
    font.lfHeight = -pixels;
    ListFonts fonts;
    fonts.plain = CreateFontIndirectW(&font);
    font.lfWeight = FW_BOLD;
    fonts.bold = CreateFontIndirectW(&font);
    fonts.owned = true;
    return fonts;
}

// The widest of `texts` in `font`, with a cell's margins.
int textWidth(HDC dc, HFONT font, std::initializer_list<const char*> texts, int padding) {
    // The caller's font is put back before returning, so measuring leaves the device context as it
    // was.
    const HGDIOBJ old = SelectObject(dc, font);
    int widest = 0;
    for (const char* text : texts) {
        const std::wstring w = toWide(text);
        SIZE size{};
        GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    // An empty list leaves `widest` at 0 and gives the padding alone, which lets a column be sized
    // by its header only.
    return widest + padding;
}

// The slave table's column widths in `fonts`: each as wide as its widest cell with `padding`
// and its header with the header's wider `headerPadding`; the last one (the age) at least as its header.
std::vector<int> slaveColumnWidths(HDC dc, const ListFonts& fonts, int padding, int headerPadding) {
    // For example, with paddings of 5 for cells and 12 for the header, a 60 pixel cell and a 40
    // pixel header give max(52, 65) = 65.
    const auto column = [&](const char* header, std::initializer_list<const char*> cells) {
        return std::max(textWidth(dc, fonts.plain, {header}, headerPadding),
                        textWidth(dc, fonts.plain, cells, padding));
    };
    // The widths are built in column order, since sizeColumns() applies entry c to column c. The
    // sample texts stand for the longest contents expected; a longer one is cut with an ellipsis
    // when drawn.
    std::vector<int> widths{column("Slave", {"127"}), column("Sterownik", {"127.0.0.255"})};
    // One width serves all channels, so it covers the range messages in plain type and the longest
    // number in bold.
    const int channel = std::max(textWidth(dc, fonts.plain, {"< zakres", "> zakres", "-199,9"}, padding),
                                 textWidth(dc, fonts.bold, {"1234,5"}, padding));
    widths.insert(widths.end(), kChannelCount, channel);
    widths.push_back(column("Maks.", {"1234,5"}));
    widths.push_back(column("Kanał", {"16"}));
    widths.push_back(column("Maska", {"FFFF"}));
    // No sample cell: the header sets the minimum and sizeColumns() gives this column the space
    // left over.
    widths.push_back(column("Wiek [s]", {}));
    return widths;
}

// Draws a text at a chart label's anchor: the middle of its height at its left end, centre or right end.
void drawLabel(HDC dc, const ChartLabel& label, int lineHeight) {
    const std::wstring text = toWide(label.text);
    const int x = static_cast<int>(std::lround(label.at.x));
    // The anchor is the middle of the height: at y = 100 with 16 pixel lines the box runs from 92
    // to 108.
    const int top = static_cast<int>(std::lround(label.at.y - lineHeight / 2.0));
    RECT box{x, top, x + kTextBox, top + lineHeight};
    // DT_NOPREFIX prints an ampersand as it is instead of underlining the next letter.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP;
    // The box is shifted so that the anchor falls on the edge or middle DrawTextW aligns to. With
    // x = 300 it spans 300 to 700 for left, 100 to 500 for centre and -100 to 300 for right.
    switch (label.align) {
        case Align::Left: format |= DT_LEFT; break;
        case Align::Centre:
            OffsetRect(&box, -kTextBox / 2, 0);
            format |= DT_CENTER;
            break;
        case Align::Right:
            OffsetRect(&box, -kTextBox, 0);
            format |= DT_RIGHT;
            break;
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
}

// Rounds to the nearest pixel, as drawLine() does, so that curves and grid lines agree on where a
// coordinate falls.
POINT point(Point p) { return {static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))}; }

// Uses the pen selected by the caller. LineTo leaves out the end pixel itself.
void drawLine(HDC dc, double x1, double y1, double x2, double y2) {
    MoveToEx(dc, static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)), nullptr);
    LineTo(dc, static_cast<int>(std::lround(x2)), static_cast<int>(std::lround(y2)));
}

// The height of a list view's header row at `width`.
int headerHeight(HWND list, int width) {
    // HDM_LAYOUT only asks the header where it would place itself in `bounds`; nothing is moved.
    // The answer arrives in `position`, whose cy is the height.
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    RECT bounds{0, 0, width, 10000};
    WINDOWPOS position{};
    HDLAYOUT layout{&bounds, &position};
    SendMessageW(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    return position.cy;
}

// The height of a list view's row: its first row's, or while it has none, its font's with a margin.
int rowHeight(HWND list, const TEXTMETRICW& font) {
    // LVM_GETITEMRECT reads the wanted part from `left` on input and overwrites it with the
    // rectangle.
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0 &&
        SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)))
        return row.bottom - row.top;
    // An estimate until real rows exist: a 16 pixel font gives 18. refresh() lays the tab out
    // again when the first rows arrive.
    return font.tmHeight + 2;
}

// The state behind one view window. It is made before the window, handed to it in WM_NCCREATE and
// deleted in WM_NCDESTROY. Row indexes refer to the tables of the last refresh, so anything that
// must outlast a refresh is kept by slave number, not by row.
class PlantView {
public:
    // `sources` is called at each refresh and also when the user changes the slave or the span. It
    // must not be empty, since calling an empty std::function throws.
    explicit PlantView(std::function<PlantSources()> sources) : sources_(std::move(sources)) {}

    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Called from the chart window's procedure, in its WM_PAINT.
    void paintChart(HWND chart);
    // Called from the list views' subclass procedure with the raw mouse position of WM_MOUSEMOVE.
    void trackTip(HWND list, LPARAM mouse);

private:
    void create(HWND hwnd);
    void applyDpi();
    void layout(int width, int height);
    void refresh();
    void showSelectedTrend(const PlantSources& sources, std::chrono::system_clock::time_point now);
    void showTable(HWND list, const LiveTable& table, std::vector<std::string>& headers);
    void sizeColumns();
    void sizeLastColumns();
    void sizeTextColumn(size_t c, int width);
    void selectRow(int row);
    LRESULT notify(NMHDR* header);
    LRESULT customDraw(NMLVCUSTOMDRAW* draw);
    void drawSlaveRow(HDC dc, size_t item);
    void cellTip(NMTTDISPINFOW* info);
    void copyMenu();
    void copyText(const std::string& text);
    // Null for a window that is not one of the two tables.
    const LiveTable* tableOf(HWND list) const;
    // Converts a size given at 96 DPI, rounding to nearest: 2 becomes 3 at 144 DPI and 12 becomes
    // 15 at 120 DPI.
    int scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI); }

    std::function<PlantSources()> sources_;
    HWND self_ = nullptr;
    HWND controllers_ = nullptr;
    HWND slaves_ = nullptr;
    HWND chart_ = nullptr;
    HWND copy_ = nullptr;
    HWND spanLabel_ = nullptr;
    HWND span_ = nullptr;
    HWND tip_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    // The shared UI fonts, with `owned` false; applyDpi() may overwrite them without releasing.
    ListFonts controllerFonts_;
    // Fonts made for this view. Empty until sizeColumns() first runs, which also replaces them
    // each time.
    ListFonts slaveFonts_;
    // This table and the next answer the list views' requests for text and colour between
    // refreshes.
    LiveTable controllerTable_;
    LiveTable slaveTable_;
    std::vector<std::string> controllerHeaders_;  // the columns the list views have
    std::vector<std::string> slaveHeaders_;
    // The slave's number, not its row; -1 while the table has no rows.
    int selectedSlave_ = -1;
    bool selecting_ = false;                  // the selection is being set here, not by the user
    int sizedWidth_ = -1;                     // the slave view's width when its columns were last sized
    int laidOutRows_ = -1;                    // the controller rows the tab was last laid out for
    int minutes_ = kDefaultTrendSpanMinutes;  // the trend's span
    // Samples, time and title are set together by showSelectedTrend(), so a repaint between
    // refreshes draws the same picture again.
    std::vector<TrendSample> samples_;
    std::chrono::system_clock::time_point now_;
    std::string title_;
    // A member because the tool tip receives only a pointer to it, which must stay valid after the
    // notification returns.
    std::wstring tipText_;                      // the text of the shown tool tip
    std::pair<HWND, LVHITTESTINFO> tipCell_{};  // the cell under the mouse, whose text the tip shows
};

// Messages that arrive before WM_NCCREATE find no view and go to the default procedure.
LRESULT CALLBACK viewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The window takes the view over: it goes with the window.
        auto* owner = static_cast<std::unique_ptr<PlantView>*>(
            reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // release() moves ownership to the window. If creation fails before this point, the
        // unique_ptr in createPlantView() still owns the view and frees it.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner->release()));
    }
    auto* view = reinterpret_cast<PlantView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!view) return DefWindowProcW(hwnd, message, wParam, lParam);
    // The child windows are already destroyed at this stage, so their procedures no longer use the
    // view when it is deleted.
    if (message == WM_NCDESTROY) {
        // Cleared before the delete, so a later message cannot reach the freed object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete view;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return view->handle(hwnd, message, wParam, lParam);
}

// Keeps nothing of its own: data and fonts come from the PlantView stored in the parent window.
LRESULT CALLBACK chartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;  // painted whole, from a buffer
        case WM_PAINT: {
            auto* view = reinterpret_cast<PlantView*>(GetWindowLongPtrW(GetParent(hwnd), GWLP_USERDATA));
            if (view) {
                view->paintChart(hwnd);
                return 0;
            }
            // Without a view the default procedure must take WM_PAINT: it validates the area,
            // which would otherwise be asked for again and again.
            break;
        }
        // The geometry depends on the whole size, so a resize repaints everything, not just the
        // uncovered strip.
        case WM_SIZE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A list view's mouse moves: to another cell, the tool tip takes that cell's text.
LRESULT CALLBACK listProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR view) {
    // The message still goes on to the list view below; the tip is only told of the move.
    if (message == WM_MOUSEMOVE) reinterpret_cast<PlantView*>(view)->trackTip(hwnd, lParam);
    // The subclass has to come off before its window is gone. Procedure and id 0 must be the same
    // as in create().
    if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, listProc, 0);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The static initialiser runs once per process, since registering a class name twice fails. Its
// result is kept, so a failure is reported to every later caller too.
bool registerClasses() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW view{};
        view.cbSize = sizeof(view);
        view.lpfnWndProc = viewProc;
        view.hInstance = GetModuleHandleW(nullptr);
        view.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Windows expects a system colour number plus one here, because 0 means no brush.
        view.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        view.lpszClassName = kViewClass;
        WNDCLASSEXW chart = view;
        chart.lpfnWndProc = chartProc;
        // No background brush, since paintChart() covers the whole area itself; erasing first
        // would flicker.
        chart.hbrBackground = nullptr;
        chart.style = CS_HREDRAW | CS_VREDRAW;
        chart.lpszClassName = kChartClass;
        return RegisterClassExW(&view) != 0 && RegisterClassExW(&chart) != 0;
    }();
    return registered;
}

// LVS_OWNERDATA makes the list virtual: it is given a row count and asks for each text as it
// draws. LVS_SHOWSELALWAYS keeps the chosen slave marked while another control has the focus. The
// size is zero until layout().
HWND listView(HWND parent, int id) {
    HWND list = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
        0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
        nullptr);
    // A mask of 0 means that all the extended styles are set from the second value.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    return list;
}

// Runs in WM_CREATE, before the first WM_SIZE, so layout() can rely on every control being there.
void PlantView::create(HWND hwnd) {
    self_ = hwnd;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    controllers_ = listView(hwnd, kPlantControllerListId);
    slaves_ = listView(hwnd, kPlantSlaveListId);
    chart_ = CreateWindowExW(0, kChartClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPlantChartId)), instance, nullptr);
    copy_ = CreateWindowExW(0, WC_BUTTONW, L"Kopiuj", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                            0, 0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPlantCopyButtonId)),
                            instance, nullptr);
    spanLabel_ = CreateWindowExW(0, WC_STATICW, L"Trend:", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 0, 0, 0, 0,
                                 hwnd, nullptr, instance, nullptr);
    span_ = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0,
                            0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPlantSpanId)), instance,
                            nullptr);
    // Each entry carries its minutes as item data, so the selection handler needs neither the
    // entry's position nor its text.
    for (int minutes : kTrendSpanMinutes) {
        const LRESULT index = SendMessageW(span_, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(toWide(trendSpanText(minutes)).c_str()));
        SendMessageW(span_, CB_SETITEMDATA, static_cast<WPARAM>(index), minutes);
        // Setting the selection from code sends no CBN_SELCHANGE, so no trend is fetched during
        // creation.
        if (minutes == minutes_) SendMessageW(span_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // Every cell's full text as its tool tip: one tool per table, its text asked for the cell under the
    // mouse.
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr,
                           instance, nullptr);
    for (HWND list : {controllers_, slaves_}) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = hwnd;
        // With TTF_IDISHWND the tool's id is the list's window handle; cellTip() gets it back in
        // idFrom and learns which table is meant.
        tool.uId = reinterpret_cast<UINT_PTR>(list);
        // Makes the tip ask the window for its text with TTN_GETDISPINFO each time instead of
        // storing one.
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        // `this` travels as the reference data that listProc casts back. It stays valid because
        // the view is deleted after its child windows.
        SetWindowSubclass(list, listProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    // Last, since it sends fonts to the controls made above and places them.
    applyDpi();
}

// Fonts and sizes for the window's display.
void PlantView::applyDpi() {
    // Called at creation and after each change of display scale.
    dpi_ = GetDpiForWindow(self_);
    controllerFonts_ = {uiFont(dpi_), uiFont(dpi_, true), false};
    // The slave table is left out because sizeColumns() gives it its own fonts; the chart selects
    // its font while painting.
    for (HWND child : {controllers_, copy_, spanLabel_, span_, tip_})
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(controllerFonts_.plain), TRUE);
    SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, scaled(600));
    // Marks the column widths as outdated. On the first call there are no columns yet, and this
    // makes the first refresh size them.
    sizedWidth_ = -1;
    RECT client{};
    GetClientRect(self_, &client);
    layout(client.right, client.bottom);
}

// As the tab of the Qt window lays it out: the controller table as high as its rows
// (controllerRowsShown), the slave table and the chart sharing the rest, the span's choice at
// the bottom left and the copy button at the bottom right.
void PlantView::layout(int width, int height) {
    const int margin = scaled(kMargin);
    // Borrowed only to measure texts; it must be released with its original font selected.
    HDC dc = GetDC(self_);
    const HGDIOBJ old = SelectObject(dc, controllerFonts_.plain);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE copyText{};
    GetTextExtentPoint32W(dc, L"Kopiuj", 6, &copyText);
    SIZE labelText{};
    GetTextExtentPoint32W(dc, L"Trend:", 6, &labelText);
    SIZE spanText{};
    GetTextExtentPoint32W(dc, L"60 min", 6, &spanText);
    SelectObject(dc, old);
    ReleaseDC(self_, dc);

    const int buttonHeight = metrics.tmHeight + scaled(10);
    const int buttonWidth = std::max(static_cast<int>(copyText.cx) + scaled(24), scaled(75));
    // Six margins: three above the controls down to the chart, two between chart and buttons, one
    // below. With height 600, margin 2 and buttons of 26, the room is 562: the chart ends at 568
    // and the buttons start at 572.
    const int room = std::max(0, height - buttonHeight - 6 * margin);  // for the tables and the chart
    // The frame, the header and room for a sideways scroll bar.
    const int chrome = headerHeight(controllers_, width) + 2 * GetSystemMetricsForDpi(SM_CYEDGE, dpi_) +
                       GetSystemMetricsForDpi(SM_CYHSCROLL, dpi_) + scaled(2);
    const int row = rowHeight(controllers_, metrics);
    // Remembered so that refresh() lays the tab out again only when the number of controllers
    // changes.
    laidOutRows_ = static_cast<int>(controllerTable_.rows.size());
    // Whole rows only, so no row is cut at the table's lower edge. The row count is chosen from
    // the available room, the fixed part and the row height.
    const int controllerHeight = chrome + controllerRowsShown(laidOutRows_, room, chrome, row) * row;
    const int inner = std::max(0, width - 2 * margin);
    const int rest = std::max(0, room - controllerHeight);  // for the slaves and the chart
    // Multiplied before dividing to keep the precision. The chart gets the remainder, so no pixel
    // is lost: a rest of 421 gives 220 and 201.
    const int slaveHeight = rest * 220 / 420;

    int y = margin;
    MoveWindow(controllers_, margin, y, inner, controllerHeight, TRUE);
    y += controllerHeight + margin;
    MoveWindow(slaves_, margin, y, inner, slaveHeight, TRUE);
    y += slaveHeight + margin;
    MoveWindow(chart_, margin, y, inner, rest - slaveHeight, TRUE);
    MoveWindow(copy_, width - margin - buttonWidth, height - margin - buttonHeight, buttonWidth, buttonHeight,
               TRUE);
    const int labelWidth = static_cast<int>(labelText.cx) + scaled(6);
    MoveWindow(spanLabel_, margin, height - margin - buttonHeight, labelWidth, buttonHeight, TRUE);
    // A drop-down list's height is its list's: its field takes the font's height by itself.
    MoveWindow(span_, margin + labelWidth, height - margin - buttonHeight,
               static_cast<int>(spanText.cx) + scaled(40), buttonHeight + 6 * metrics.tmHeight, TRUE);
    // Before the first refresh the slave table has no columns to size.
    if (!slaveHeaders_.empty()) sizeColumns();
}

LRESULT PlantView::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: create(hwnd); return 0;
        case WM_SIZE: layout(LOWORD(lParam), HIWORD(lParam)); return 0;
        // Sent to a child window once its top-level window has taken the new scale; all fonts and
        // sizes are derived again.
        case WM_DPICHANGED_AFTERPARENT: applyDpi(); return 0;
        // The timer runs only while the view is shown. Showing it refreshes at once, so data from
        // before it was hidden does not stay up for a second. The break lets the default handling
        // follow.
        case WM_SHOWWINDOW:
            if (wParam) {
                refresh();
                SetTimer(hwnd, kRefreshTimer, kRefreshMs, nullptr);
            } else {
                KillTimer(hwnd, kRefreshTimer);
            }
            break;
        case WM_TIMER:
            // Shown as a tab but within a hidden window (the gateway in the tray): nothing to refresh.
            if (wParam == kRefreshTimer && IsWindowVisible(hwnd)) refresh();
            return 0;
        case WM_NOTIFY: return notify(reinterpret_cast<NMHDR*>(lParam));
        case WM_COMMAND:
            if (LOWORD(wParam) == kPlantCopyButtonId && HIWORD(wParam) == BN_CLICKED) copyMenu();
            if (LOWORD(wParam) == kPlantSpanId && HIWORD(wParam) == CBN_SELCHANGE) {
                const LRESULT index = SendMessageW(span_, CB_GETCURSEL, 0, 0);
                // Without a selection the previous span stays in force.
                if (index != CB_ERR)
                    minutes_ = static_cast<int>(SendMessageW(span_, CB_GETITEMDATA, index, 0));
                // Only the trend depends on the span, so the tables are left as they are.
                showSelectedTrend(sources_(), std::chrono::system_clock::now());
            }
            return 0;
        case WM_DESTROY:
            KillTimer(hwnd, kRefreshTimer);
            slaveFonts_.release();
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void PlantView::refresh() {
    // Fetched once, and `now` is taken once, so the controller table and the trend describe the
    // same moment.
    const PlantSources sources = sources_();
    const auto now = std::chrono::system_clock::now();
    controllerTable_ = controllerTable(sources, now);
    slaveTable_ = slaveTable(sources);
    // Read before showTable() sets the new count; afterwards the first arrival of rows could not
    // be told apart.
    const bool hadControllerRows = SendMessageW(controllers_, LVM_GETITEMCOUNT, 0, 0) > 0;
    showTable(controllers_, controllerTable_, controllerHeaders_);
    // Two reasons to lay out again: the first rows replace the estimated row height by the real
    // one, or the number of controllers changed.
    if (!hadControllerRows || laidOutRows_ != static_cast<int>(controllerTable_.rows.size())) {
        RECT view{};
        GetClientRect(self_, &view);
        layout(view.right, view.bottom);  // the controller table's height from its real rows
    }
    showTable(slaves_, slaveTable_, slaveHeaders_);
    RECT client{};
    GetClientRect(slaves_, &client);
    // The client width also changes when a vertical scroll bar comes or goes. A full sizing makes
    // new fonts, so an ordinary refresh adjusts only the columns whose texts vary.
    if (client.right != sizedWidth_)
        sizeColumns();
    else
        sizeLastColumns();

    // The selection follows the slave, wherever its row went; the first slave until one is chosen.
    const std::vector<TableRow>& rows = slaveTable_.rows;
    // If slave 7 was in row 3 and is now in row 5, row 5 is selected; if it is gone, row 0 is.
    int selectedRow = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        if (rows[static_cast<size_t>(r)].slave == selectedSlave_) selectedRow = r;
    if (selectedRow < 0 && !rows.empty()) selectedRow = 0;
    selectRow(selectedRow);
    // Has to be stored here, because selectRow() suppresses the notification that would otherwise
    // set it. With no rows it becomes -1, which empties the chart.
    selectedSlave_ = selectedRow >= 0 ? rows[static_cast<size_t>(selectedRow)].slave : -1;
    showSelectedTrend(sources, now);
}

// Gives the list view the table's columns (when they changed) and its number of rows; the
// cells it asks for as it draws them.
void PlantView::showTable(HWND list, const LiveTable& table, std::vector<std::string>& headers) {
    // Columns are rebuilt only when the headers differ, so a plain refresh keeps their widths and
    // the scroll position.
    if (table.headers != headers) {
        // Deletes column 0 repeatedly; the message returns false once none is left.
        while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0)) {
        }
        for (size_t c = 0; c < table.headers.size(); ++c) {
            // A named string, because pszText needs writable text that lives until the insert
            // returns.
            std::wstring text = toWide(table.headers[c]);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
            // Numbers to the right in the slave table's value columns.
            column.fmt = list == slaves_ && static_cast<int>(c) >= kSlaveFirstChannelColumn ? LVCFMT_RIGHT
                                                                                            : LVCFMT_LEFT;
            // A provisional width: resetting sizedWidth_ below makes refresh() compute the real
            // ones.
            column.cx = scaled(60);
            column.pszText = text.data();
            SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
        }
        headers = table.headers;
        sizedWidth_ = -1;
    }
    // The flags stop the control from scrolling or repainting by itself when the count changes.
    SendMessageW(list, LVM_SETITEMCOUNT, table.rows.size(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    // Texts can change while the count stays the same, and the control cannot know it; without
    // this old values would stay on screen.
    InvalidateRect(list, nullptr, FALSE);
}

// Widths from the font: each column as wide as its widest text (bold where a tone makes it
// so); the controller table's last two columns share what is left. The slave table's font is
// the window's: a table wider than the view scrolls sideways.
void PlantView::sizeColumns() {
    RECT client{};
    GetClientRect(slaves_, &client);
    const int padding = scaled(kCellPadding);
    HDC dc = GetDC(slaves_);
    LOGFONTW font{};
    GetObjectW(uiFont(dpi_), sizeof(font), &font);
    // Own copies at the shared font's height, so that slaveFonts_ can be released without touching
    // the shared font.
    const ListFonts fonts = sizedFonts(dpi_, static_cast<int>(std::abs(font.lfHeight)));
    // The cell padding is the text margin on both sides plus one pixel for the grid line, 5 at 96
    // DPI, matching what drawSlaveRow() takes off.
    const std::vector<int> widths = slaveColumnWidths(dc, fonts, 2 * scaled(kSlaveCellMargin) + 1, padding);
    // The control gets the new font before the old one is deleted below, as it would otherwise
    // hold a dead handle.
    SendMessageW(slaves_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.plain), TRUE);
    slaveFonts_.release();
    slaveFonts_ = fonts;
    // Guards both arrays should the table have more or fewer columns than there are widths.
    const int columns = std::min(static_cast<int>(slaveHeaders_.size()), static_cast<int>(widths.size()));
    int used = 0;
    for (int c = 0; c < columns; ++c) {
        int width = widths[static_cast<size_t>(c)];
        // The age takes what the others leave: no blank column after it.
        if (c == columns - 1) width = std::max(width, static_cast<int>(client.right) - used);
        SendMessageW(slaves_, LVM_SETCOLUMNWIDTH, c, width);
        used += width;
    }
    // Tells the next refresh that these widths fit the present view.
    sizedWidth_ = client.right;

    // One sample per column from the left, each measured together with that column's own header.
    const char* const widest[] = {"127.0.0.255", "nieodpytany", "Ostatnia odpowiedź",
                                  "Wiek [s]",    "2,1 s",       "0-15, 17, 19"};
    for (int c = 0; c < static_cast<int>(std::size(widest)); ++c)
        SendMessageW(
            controllers_, LVM_SETCOLUMNWIDTH, c,
            textWidth(dc, c == kControllerStateColumn ? controllerFonts_.bold : controllerFonts_.plain,
                      {widest[c], kControllerHeaders[static_cast<size_t>(c)]}, padding));
    ReleaseDC(slaves_, dc);
    // Must come after the widths above, since the last column takes what they leave.
    sizeLastColumns();
}

// The last failure and the next turn as wide as their widest text (bold where a tone makes it
// so), the next turn also taking what the other columns leave: a table wider than the tab
// scrolls sideways.
void PlantView::sizeLastColumns() {
    // The last but one column. It is sized first because its final width counts towards the space
    // already used.
    const size_t failure = kControllerHeaders.size() - 2;
    sizeTextColumn(failure, 0);
    int used = 0;
    for (size_t c = 0; c <= failure; ++c)
        used += static_cast<int>(SendMessageW(controllers_, LVM_GETCOLUMNWIDTH, c, 0));
    RECT client{};
    GetClientRect(controllers_, &client);
    // The difference may be negative, as with 800 available and 900 used; the widest text then
    // decides.
    sizeTextColumn(failure + 1, static_cast<int>(client.right) - used);
}

// Sets column `c` of the controller table to the widest of its texts, or `width` when wider.
void PlantView::sizeTextColumn(size_t c, int width) {
    const int padding = scaled(kCellPadding);
    HDC dc = GetDC(controllers_);
    width = std::max(width, textWidth(dc, controllerFonts_.plain, {kControllerHeaders[c]}, padding));
    // A row may have fewer cells than there are headers; such a row does not affect the column.
    for (const TableRow& row : controllerTable_.rows)
        if (c < row.cells.size())
            width = std::max(width, textWidth(dc,
                                              toneStyle(row.cells[c].tone).bold ? controllerFonts_.bold
                                                                                : controllerFonts_.plain,
                                              {row.cells[c].text.c_str()}, padding));
    // Set only on a real change, since this runs at every refresh and setting a width redraws the
    // list.
    if (width != SendMessageW(controllers_, LVM_GETCOLUMNWIDTH, c, 0))
        SendMessageW(controllers_, LVM_SETCOLUMNWIDTH, c, width);
    ReleaseDC(controllers_, dc);
}

// Row -1 means no selection. LVM_GETNEXTITEM also returns -1 when nothing is selected, so that
// case ends here too.
void PlantView::selectRow(int row) {
    if (static_cast<int>(SendMessageW(slaves_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) ==
        row)
        return;
    // The list view reports the changes below while SendMessageW is still running; the flag keeps
    // notify() from taking them for the user's choice.
    selecting_ = true;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = 0;
    // Item -1 addresses all rows, so the old selection and focus go before the new row gets them.
    SendMessageW(slaves_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    if (row >= 0) {
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(slaves_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    selecting_ = false;
}

void PlantView::showSelectedTrend(const PlantSources& sources, std::chrono::system_clock::time_point now) {
    now_ = now;
    // Without a slave the stored samples and title are emptied, so that the chart does not keep
    // the last slave's curve.
    if (selectedSlave_ < 0) {
        samples_.clear();
        title_.clear();
    } else {
        // Asks from `minutes_` before `now`: with a span of 60, from one hour ago.
        samples_ = sources.store.trend().samples(selectedSlave_, now - std::chrono::minutes(minutes_));
        title_ = trendTitle(selectedSlave_, minutes_);
    }
    // The window text is not what is drawn: paintChart() draws title_.
    SetWindowTextW(chart_, toWide(title_).c_str());
    InvalidateRect(chart_, nullptr, FALSE);
}

// Returns the members' own addresses; customDraw() relies on this when it compares with
// slaveTable_.
const LiveTable* PlantView::tableOf(HWND list) const {
    if (list == controllers_) return &controllerTable_;
    if (list == slaves_) return &slaveTable_;
    return nullptr;
}

// Handles what the tool tip and the two tables report; notifications from other controls are
// ignored.
LRESULT PlantView::notify(NMHDR* header) {
    if (header->hwndFrom == tip_ && header->code == TTN_GETDISPINFOW) {
        cellTip(reinterpret_cast<NMTTDISPINFOW*>(header));
        return 0;
    }
    const LiveTable* table = tableOf(header->hwndFrom);
    if (!table) return 0;
    switch (header->code) {
        case LVN_GETDISPINFOW: {
            LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
            if (!(item.mask & LVIF_TEXT) || item.cchTextMax <= 0) return 0;
            // Written before the range checks, so that a request outside the table shows an empty
            // cell instead of whatever the buffer held.
            item.pszText[0] = L'\0';
            // During a refresh the table is replaced before the control learns its new row count,
            // so it may ask for a row that no longer exists.
            if (item.iItem < 0 || item.iItem >= static_cast<int>(table->rows.size())) return 0;
            const TableRow& row = table->rows[static_cast<size_t>(item.iItem)];
            if (item.iSubItem < 0 || item.iSubItem >= static_cast<int>(row.cells.size())) return 0;
            const std::wstring text = toWide(row.cells[static_cast<size_t>(item.iSubItem)].text);
            // Copies at most cchTextMax characters including the terminator, cutting longer text;
            // the tool tip shows the full one.
            lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
            return 0;
        }
        case NM_CUSTOMDRAW: return customDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        case LVN_ITEMCHANGED: {
            const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
            // Leaves only the user selecting a slave: not the controller table, not a selection
            // set by selectRow(), not a change reported for all rows (index -1), and not a row
            // losing its selection.
            if (header->hwndFrom != slaves_ || selecting_ || change->iItem < 0 ||
                change->iItem >= static_cast<int>(table->rows.size()) || !(change->uNewState & LVIS_SELECTED))
                return 0;
            selectedSlave_ = table->rows[static_cast<size_t>(change->iItem)].slave;
            // Shows the new slave's trend at once instead of at the next timer tick.
            showSelectedTrend(sources_(), std::chrono::system_clock::now());
            return 0;
        }
        case LVN_KEYDOWN:
            // A negative key state means the key is down. Ctrl+C copies the whole table that has
            // the focus, not just the selected row.
            if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == 'C' && GetKeyState(VK_CONTROL) < 0)
                copyText(tabSeparated(*table));
            return 0;
        default: return 0;
    }
}

// The cells' tones: colours and boldness. The slave table's rows are drawn here whole.
LRESULT PlantView::customDraw(NMLVCUSTOMDRAW* draw) {
    // Not null here: notify() has already matched the sender to a table.
    const LiveTable& table = *tableOf(draw->nmcd.hdr.hwndFrom);
    const auto item = static_cast<size_t>(draw->nmcd.dwItemSpec);
    // The return value steers what comes next: the first stage asks for a call per row, and the
    // controller table's rows then ask for a call per cell.
    switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            if (&table != &slaveTable_) return CDRF_NOTIFYSUBITEMDRAW;
            if (item < table.rows.size()) drawSlaveRow(draw->nmcd.hdc, item);
            // Also returned for a row beyond the table, so the control never draws a slave row
            // itself.
            return CDRF_SKIPDEFAULT;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            if (item >= table.rows.size()) return CDRF_DODEFAULT;
            const std::vector<Cell>& cells = table.rows[item].cells;
            const auto column = static_cast<size_t>(draw->iSubItem);
            const ToneStyle style = toneStyle(column < cells.size() ? cells[column].tone : Tone::Plain);
            // Both colours are set for every cell, also the plain ones, since values left from the
            // previous cell would carry over.
            draw->clrText = style.text ? colour(*style.text) : GetSysColor(COLOR_WINDOWTEXT);
            draw->clrTextBk = style.background ? colour(*style.background) : GetSysColor(COLOR_WINDOW);
            SelectObject(draw->nmcd.hdc, style.bold ? controllerFonts_.bold : controllerFonts_.plain);
            // Tells the control that another font was selected, so that it draws with it.
            return CDRF_NEWFONT;
        }
        default: return CDRF_DODEFAULT;
    }
}

// A row of the slave table, drawn here to fit sixteen channels in the tab: each cell in its
// tone's colours (the selection's for the chosen slave) inside the grid lines, its text with a
// narrow margin, numbers to the right. A slave without data says so once across its channels.
void PlantView::drawSlaveRow(HDC dc, size_t item) {
    const TableRow& row = slaveTable_.rows[item];
    // Asked from the control, which owns the selection state.
    const bool selected = SendMessageW(slaves_, LVM_GETITEMSTATE, item, LVIS_SELECTED) != 0;
    const auto bounds = [&](int column) {
        // LVM_GETSUBITEMRECT takes the column in `top` and the wanted part in `left`, then
        // overwrites the rectangle.
        RECT cell{LVIR_BOUNDS, column, 0, 0};
        SendMessageW(slaves_, LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(&cell));
        // The first column's bounds are the whole row's.
        if (column == 0)
            cell.right = cell.left + static_cast<LONG>(SendMessageW(slaves_, LVM_GETCOLUMNWIDTH, 0, 0));
        return cell;
    };
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old = SelectObject(dc, slaveFonts_.plain);
    for (int column = 0; column < static_cast<int>(row.cells.size()); ++column) {
        // Only the first channel's cell carries the text of a slave without data; it is drawn over
        // the full width of the channels.
        const bool span = row.noData && column == kSlaveFirstChannelColumn;
        RECT cell = bounds(column);
        if (span) {
            // If the channels were columns 2 to 17, the cell would reach to the right edge of 17
            // and the loop would go on with 18.
            cell.right = bounds(kSlaveMaxColumn - 1).right;
            column = kSlaveMaxColumn - 1;  // the other channels are under the span
        }
        // `column` has already moved to the last channel for a span, so the content is taken from
        // the first one explicitly.
        const Cell& content = row.cells[static_cast<size_t>(span ? kSlaveFirstChannelColumn : column)];
        const ToneStyle style = toneStyle(content.tone);
        COLORREF background = style.background ? colour(*style.background) : GetSysColor(COLOR_WINDOW);
        COLORREF text = style.text ? colour(*style.text) : GetSysColor(COLOR_WINDOWTEXT);
        // The selection replaces the tone's colours but not its boldness, which is chosen
        // separately below.
        if (selected) {
            background = GetSysColor(COLOR_HIGHLIGHT);
            text = GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
        RECT inside{cell.left, cell.top, cell.right - 1, cell.bottom - 1};  // the grid lines stay
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(dc, &inside, brush);
        DeleteObject(brush);

        const std::wstring words = toWide(content.text);
        SetTextColor(dc, text);
        SelectObject(dc, style.bold ? slaveFonts_.bold : slaveFonts_.plain);
        // Narrowed only after filling, so the background covers the margins and just the text is
        // inset.
        InflateRect(&inside, -scaled(kSlaveCellMargin), 0);
        // Every column from the first channel on is aligned right, the age included; the spanning
        // message stays on the left.
        const bool right = column >= kSlaveFirstChannelColumn && !span;
        DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &inside,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_NOCLIP |
                      (right ? DT_RIGHT : DT_LEFT));
    }
    SelectObject(dc, old);
}

void PlantView::trackTip(HWND list, LPARAM mouse) {
    LVHITTESTINFO hit{};
    // These macros keep the sign: coordinates can be negative while the mouse is captured outside
    // the window.
    hit.pt = {GET_X_LPARAM(mouse), GET_Y_LPARAM(mouse)};
    SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    // Moves within the same cell change nothing; updating on each of them would make the tip
    // flicker.
    if (tipCell_.first == list && tipCell_.second.iItem == hit.iItem &&
        tipCell_.second.iSubItem == hit.iSubItem)
        return;
    tipCell_ = {list, hit};
    // Makes the tip ask for its text again, which leads through notify() to cellTip().
    SendMessageW(tip_, TTM_UPDATE, 0, 0);
}

// The tool tip of the table under the mouse: the full text of the cell there, none elsewhere.
void PlantView::cellTip(NMTTDISPINFOW* info) {
    HWND list = reinterpret_cast<HWND>(info->hdr.idFrom);
    const LiveTable* table = tableOf(list);
    tipText_.clear();
    // Tests the cursor's position afresh rather than using tipCell_, so the text fits the place
    // where the mouse is now.
    LVHITTESTINFO hit{};
    GetCursorPos(&hit.pt);
    ScreenToClient(list, &hit.pt);
    if (table && SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) >= 0 &&
        hit.iItem >= 0 && hit.iItem < static_cast<int>(table->rows.size())) {
        const std::vector<Cell>& cells = table->rows[static_cast<size_t>(hit.iItem)].cells;
        if (hit.iSubItem >= 0 && hit.iSubItem < static_cast<int>(cells.size()))
            tipText_ = toWide(cells[static_cast<size_t>(hit.iSubItem)].text);
    }
    // An empty text makes the tool tip stay hidden.
    info->lpszText = tipText_.data();
}

void PlantView::copyMenu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kCopyControllers, L"Tabela sterowników");
    AppendMenuW(menu, MF_STRING, kCopySlaves, L"Tabela slave'ów");
    AppendMenuW(menu, MF_STRING, kCopyTrend, L"Trend wybranego slave'a");
    RECT button{};
    GetWindowRect(copy_, &button);
    // TPM_RETURNCMD returns the choice directly instead of sending WM_COMMAND. The menu hangs
    // below the button, right edges aligned.
    const int choice = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_TOPALIGN, button.right,
                                      button.bottom, 0, self_, nullptr);
    DestroyMenu(menu);
    // The refresh timer goes on while the menu is open, so the tables copied are those at the
    // moment of the choice.
    switch (choice) {
        case kCopyControllers: copyText(tabSeparated(controllerTable_)); break;
        case kCopySlaves: copyText(tabSeparated(slaveTable_)); break;
        // The same samples, time and span that the chart shows.
        case kCopyTrend: copyText(trendText(samples_, now_, minutes_)); break;
        default: break;
    }
}

void PlantView::copyText(const std::string& text) {
    const std::wstring w = toWide(text);
    // Includes the terminating null that CF_UNICODETEXT needs: three characters take 8 bytes.
    const size_t bytes = (w.size() + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory, which has to be locked while it is written.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return;
    std::copy_n(w.c_str(), w.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    // Fails while another program has the clipboard open; the copy is then dropped and its memory
    // freed.
    if (!OpenClipboard(self_)) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // On success the system owns the memory and it must not be freed here; only a refused block is
    // still ours.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    CloseClipboard();
}

// The trend chart: the geometry trendChart gives for the window's size, drawn into a buffer
// and then onto the window at once.
void PlantView::paintChart(HWND chart) {
    PAINTSTRUCT paint;
    HDC target = BeginPaint(chart, &paint);
    RECT client{};
    GetClientRect(chart, &client);
    HDC dc = CreateCompatibleDC(target);
    // Made from the window's context, because a new memory context holds a monochrome bitmap and
    // would give a monochrome buffer. At least 1 by 1, for a chart with no area.
    HBITMAP bitmap = CreateCompatibleBitmap(target, std::max(1L, client.right), std::max(1L, client.bottom));
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The chart uses the controller table's plain font, and its measures go into trendChart() so
    // that the geometry leaves room for the labels.
    const HGDIOBJ oldFont = SelectObject(dc, controllerFonts_.plain);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lh = metrics.tmHeight;
    SetBkMode(dc, TRANSPARENT);
    const ChartGeometry geometry =
        trendChart(samples_,
                   {static_cast<int>(client.right), static_cast<int>(client.bottom),
                    static_cast<int>(metrics.tmAveCharWidth), lh},
                   now_, minutes_, title_);

    SetTextColor(dc, RGB(0, 0, 0));
    drawLabel(dc, geometry.title, lh);
    const ChartRect& plot = geometry.plot;
    // Drawing order matters: the grid first, the frame over its ends, then the labels, the curves
    // and the legend.
    HPEN grid = CreatePen(PS_SOLID, 1, RGB(0xE0, 0xE0, 0xE0));
    const HGDIOBJ oldPen = SelectObject(dc, grid);
    for (const Tick& tick : geometry.valueTicks) drawLine(dc, plot.left, tick.at, plot.right(), tick.at);
    for (const Tick& tick : geometry.timeTicks) drawLine(dc, tick.at, plot.top, tick.at, plot.bottom());
    HPEN frame = CreatePen(PS_SOLID, 1, RGB(0xA0, 0xA0, 0xA0));
    SelectObject(dc, frame);
    // Rectangle also fills its inside; the empty brush keeps the grid lines drawn before.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Rectangle leaves out its right and bottom edges, hence the added one: a plot ending at 300
    // gets its border at pixel 300.
    const RECT box{static_cast<LONG>(std::lround(plot.left)), static_cast<LONG>(std::lround(plot.top)),
                   static_cast<LONG>(std::lround(plot.right())) + 1,
                   static_cast<LONG>(std::lround(plot.bottom())) + 1};
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    for (const Tick& tick : geometry.valueTicks) drawLabel(dc, tick.label, lh);
    for (const Tick& tick : geometry.timeTicks) drawLabel(dc, tick.label, lh);
    drawLabel(dc, geometry.unit, lh);
    if (!geometry.message.empty()) drawLabel(dc, {geometry.messageAt, geometry.message, Align::Centre}, lh);

    // Saves the unclipped state, so that the legend and its labels can be drawn outside the plot
    // afterwards.
    const int saved = SaveDC(dc);
    // Keeps the curves within the plot, with one pixel to spare around the frame.
    IntersectClipRect(dc, box.left - 1, box.top - 1, box.right + 1, box.bottom + 1);
    for (const ChartSeries& series : geometry.series) {
        const LOGBRUSH ink{BS_SOLID, colour(series.colour), 0};
        // A geometric pen, since the simple ones draw dashes only at a width of one pixel. The
        // width is at least 1 after rounding.
        HPEN pen =
            ExtCreatePen(PS_GEOMETRIC | (series.dashed ? PS_DASH : PS_SOLID) | PS_ENDCAP_FLAT,
                         static_cast<DWORD>(std::max(1L, std::lround(series.lineWidth))), &ink, 0, nullptr);
        HBRUSH brush = CreateSolidBrush(colour(series.colour));
        SelectObject(dc, pen);
        SelectObject(dc, brush);
        // Each run is a separate line, so a gap between runs stays open instead of being bridged.
        for (const auto& run : series.lines) {
            // A line needs two points, so a single sample is drawn as a dot in the series' colour.
            if (run.size() == 1) {
                const POINT p = point(run[0]);
                const int r = static_cast<int>(std::ceil(kDotRadius));
                // The right and bottom limits are excluded, hence the added one: at x = 50 the dot
                // covers 48 to 52.
                Ellipse(dc, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
                continue;
            }
            std::vector<POINT> line;
            line.reserve(run.size());
            for (const Point& p : run) line.push_back(point(p));
            Polyline(dc, line.data(), static_cast<int>(line.size()));
        }
        // A pen or brush still selected cannot be deleted, so others take their place first.
        SelectObject(dc, frame);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        DeleteObject(pen);
        DeleteObject(brush);
    }
    RestoreDC(dc, saved);
    for (const LegendEntry& entry : geometry.legend) {
        const RECT swatch{static_cast<LONG>(std::lround(entry.swatch.left)),
                          static_cast<LONG>(std::lround(entry.swatch.top)),
                          static_cast<LONG>(std::lround(entry.swatch.right())),
                          static_cast<LONG>(std::lround(entry.swatch.bottom()))};
        HBRUSH brush = CreateSolidBrush(colour(entry.colour));
        if (entry.dashed) {
            // The swatch mimics a dashed line by leaving its middle open: a width of 20 gives two
            // 6 pixel ends with 8 between them.
            const LONG third = (swatch.right - swatch.left) / 3;
            const RECT left{swatch.left, swatch.top, swatch.left + third, swatch.bottom};
            const RECT right{swatch.right - third, swatch.top, swatch.right, swatch.bottom};
            FillRect(dc, &left, brush);
            FillRect(dc, &right, brush);
        } else {
            FillRect(dc, &swatch, brush);
        }
        DeleteObject(brush);
        drawLabel(dc, entry.label, lh);
    }

    // The window is touched only here, so no half-drawn chart is seen.
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // The original objects go back first, which frees the pens and the bitmap to be deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(grid);
    DeleteObject(frame);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(chart, &paint);
}

}  // namespace

// Returns null when the classes or the window cannot be made. The window starts hidden and without
// size: the caller places and shows it, and showing it starts the refreshes.
HWND createPlantView(HWND parent, std::function<PlantSources()> sources) {
    if (!registerClasses()) return nullptr;
    auto view = std::make_unique<PlantView>(std::move(sources));
    // Passes the address of the unique_ptr, not of the view, so that WM_NCCREATE can take
    // ownership; whatever it has not taken is freed on return. WS_EX_CONTROLPARENT lets the Tab
    // key reach the controls inside.
    return CreateWindowExW(WS_EX_CONTROLPARENT, kViewClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0,
                           parent, nullptr, GetModuleHandleW(nullptr), &view);
}

}  // namespace pelvan
