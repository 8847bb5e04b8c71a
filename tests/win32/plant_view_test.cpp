/*
 * Drives the plant view's real window with real messages and checks what its two list views, chart
 * and span choice show. The fixture builds a plant from the test's own status map and store,
 * creates the view as child of a frame and hands it a callback that gives that data. Tests change
 * the data or send a message, pump the thread's message queue until the windows catch up, then
 * read the texts back out of the controls. The expected tables come from controllerTable and
 * slaveTable, the functions whose output the view has to display, so table comparisons check the
 * display and not the wording.
 */
#include "win32/plant_view.h"
#include "win32/ui_font.h"

#include "base/number_text.h"
#include "support/wait.h"
#include "views/trend_chart.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <bitset>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace pelvan;
using Texts = std::vector<std::vector<std::string>>;

namespace {

// The first call returns the byte count with the terminating zero, 0 on failure. "°C" gives n = 4
// and a string of 3 bytes; the second call's zero lands on the string's own terminator. A failure
// or an empty text gives an empty string.
std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The windows belong to the test's thread, so their posted messages and timers are handled only
// while the test pumps. The null window handle takes messages for every window of the thread.
void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Pumps before each look at the condition, so `done` sees the windows after their pending messages
// were handled.
bool runUntil(const std::function<bool()>& done) {
    return test::waitFor([&] {
        pumpMessages();
        return done();
    });
}

// Lets the windows handle their messages for `span`: to see that nothing happens meanwhile.
void runFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        // Sleeps until a message arrives or 20 ms pass, so the loop neither spins nor misses its
        // end by long when the queue stays empty.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        pumpMessages();
    }
}

// What a list view shows, read with its own messages: the headers first, then each row's cells.
Texts shown(HWND list) {
    // A list view has no message for its column count; its header control gives it.
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const auto columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const auto rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    wchar_t buffer[512];
    Texts out(1);
    for (int c = 0; c < columns; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = buffer;
        column.cchTextMax = static_cast<int>(std::size(buffer));
        // Cleared for each column, so that a failed read gives an empty header and not the text of
        // the column before.
        buffer[0] = L'\0';
        SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
        out[0].push_back(utf8(buffer));
    }
    for (int r = 0; r < rows; ++r) {
        out.emplace_back();
        for (int c = 0; c < columns; ++c) {
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = buffer;
            item.cchTextMax = static_cast<int>(std::size(buffer));
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
            out.back().push_back(utf8(buffer));
        }
    }
    return out;
}

// Same shape as shown(): headers at index 0, row r at index r + 1, so the two compare with ==.
Texts texts(const LiveTable& table) {
    Texts out{table.headers};
    for (const TableRow& row : table.rows) {
        out.emplace_back();
        for (const Cell& cell : row.cells) out.back().push_back(cell.text);
    }
    return out;
}

std::string windowText(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetWindowTextW(hwnd, buffer, static_cast<int>(std::size(buffer)));
    return utf8(buffer);
}

// Empty when the clipboard can't be opened, for instance while another program holds it, so
// callers try again. The data handle stays the clipboard's: it is copied from before closing and
// never freed here.
std::string clipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = utf8(static_cast<const wchar_t*>(GlobalLock(data)));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// Ctrl+C in `list`, as the keyboard gives it: the Ctrl key down in the thread's key state.
void pressCtrlC(HWND list) {
    // The high bit, 0x80, marks a key as down. SendMessageW returns only after the list has
    // handled the key, so Ctrl is down exactly that long; it is then released so that later
    // messages don't see it held.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(list, WM_KEYDOWN, 'C', 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// A number of kSlaveCount or more makes set() throw std::out_of_range.
std::bitset<kSlaveCount> slaves(std::initializer_list<int> numbers) {
    std::bitset<kSlaveCount> set;
    for (int s : numbers) set.set(static_cast<size_t>(s));
    return set;
}

// Keeps the view as large as the frame's client area. While the frame is being created it has no
// child yet and the message does nothing, which is why the fixture sizes the view itself once.
LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        if (HWND view = GetWindow(hwnd, GW_CHILD))
            MoveWindow(view, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window holding the plant view, over a plant of three controllers as the acquisition cycle
// leaves it: .2 answered with slaves 0-2 (0 and 2 published), .3 answered once with slave 5
// and then failed, .4 was never polled.
class PlantViewTest : public ::testing::Test {
protected:
    PlantViewTest() {
        setDecimalSeparator(',');
        ControllerStatus answering;
        answering.lastTurn = TurnOutcome::Answered;
        answering.lastGoodReply = std::chrono::system_clock::now();
        answering.lastTurnMs = 42;
        // Slave 1 is named here but gets no publish() below: it must have a row all the same.
        answering.headerSlaves = slaves({0, 1, 2});
        status["127.0.0.2"] = answering;
        ControllerStatus failed;
        failed.lastTurn = TurnOutcome::Failed;
        failed.lastGoodReply = std::chrono::system_clock::now() - std::chrono::seconds(100);
        failed.lastTurnMs = 2150;
        failed.headerSlaves = slaves({5});
        failed.lastFailure = "Error conneced";
        status["127.0.0.3"] = failed;
        // Tenths of a degree: 215 reads as 21,5. The fourth value, kUnderRange, is the cell
        // TablesShowTheViewsRowsAndCells looks up at first channel column + 3.
        publish(0, {215, -3, kNoValue, kUnderRange, kOverRange});
        publish(2, {300, 310});
        publish(5, {250});
        store->clearSlave(5);  // the failed turn

        // The fixture is built anew for each test, but a window class can be registered only once
        // under its name in a process. The static keeps the first result for the later tests.
        static const bool registered = [] {
            WNDCLASSW frameClass{};
            frameClass.lpfnWndProc = frameProc;
            frameClass.hInstance = GetModuleHandleW(nullptr);
            frameClass.lpszClassName = L"PlantViewTestFrame";
            frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            return RegisterClassW(&frameClass) != 0;
        }();
        EXPECT_TRUE(registered);
        frame = CreateWindowExW(0, L"PlantViewTestFrame", L"Pomiary", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                0, 0, 900, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // The lambda reads the fixture's members at each call, so what a test changes in
        // `addresses`, `status` or the store is there at the view's next read. It captures `this`,
        // so the view must not outlive the fixture.
        view = createPlantView(frame, [this] { return PlantSources{addresses, status, *store}; });
        RECT client{};
        GetClientRect(frame, &client);
        MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
        controllers = GetDlgItem(view, kPlantControllerListId);
        slaveList = GetDlgItem(view, kPlantSlaveListId);
        chart = GetDlgItem(view, kPlantChartId);
        ShowWindow(frame, SW_SHOW);
    }
    // Destroying the frame destroys the view and its controls with it. This runs in the
    // destructor's body, before the members the view's callback reads are gone.
    ~PlantViewTest() override {
        DestroyWindow(frame);
        pumpMessages();
    }

    // Fills the channels from the first on and leaves the others as they were: publish(0, {333})
    // changes channel 1 only. updateRegisters comes after the values are written, so it works on
    // the new ones.
    void publish(int s, std::initializer_list<int16_t> values) {
        int c = 0;
        for (int16_t v : values) store->measurement.valueTenths[s][c++] = v;
        store->updateRegisters(s);
    }

    PlantSources sources() const { return {addresses, status, *store}; }
    // The list views show what the views make of the plant now (ages are whole seconds: a
    // refresh brings them level).
    bool showsThePlant() {
        const auto now = std::chrono::system_clock::now();
        return shown(controllers) == texts(controllerTable(sources(), now)) &&
               shown(slaveList) == texts(slaveTable(sources()));
    }
    // Row 0 is the first slave, since the + 1 skips the headers. at() throws when the row or
    // column isn't there, which fails the test.
    std::string shownCell(int row, int column) {
        return shown(slaveList).at(static_cast<size_t>(row) + 1).at(static_cast<size_t>(column));
    }
    // Starting from -1 includes row 0 in the search; the result is -1 when nothing is selected.
    int selectedRow() {
        return static_cast<int>(
            SendMessageW(slaveList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    std::vector<std::string> addresses{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    std::map<std::string, ControllerStatus> status;
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    HWND frame = nullptr;
    HWND view = nullptr;
    HWND controllers = nullptr;
    HWND slaveList = nullptr;
    HWND chart = nullptr;
};

}  // namespace

// Shown, the tab's tables hold the views' rows and cells, the first slave's trend is drawn,
// and the slave table keeps the window's font, each header whole: wider than the tab, it scrolls.
TEST_F(PlantViewTest, TablesShowTheViewsRowsAndCells) {
    ASSERT_TRUE(view);
    ShowWindow(view, SW_SHOW);
    ASSERT_TRUE(runUntil([&] { return showsThePlant(); }));
    EXPECT_EQ(shown(controllers).size(), 4u);
    EXPECT_EQ(shown(slaveList).size(), 5u);  // slaves 0, 1, 2 and 5
    EXPECT_EQ(shownCell(0, kSlaveFirstChannelColumn + 3), "< zakres");
    // Row 3 is slave 5: its 250 was cleared by the failed turn, so the row stays without a
    // reading.
    EXPECT_EQ(shownCell(3, kSlaveFirstChannelColumn), kNoDataText);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(windowText(chart), trendTitle(0, kDefaultTrendSpanMinutes));

    LOGFONTW window{};
    LOGFONTW table{};
    GetObjectW(uiFont(GetDpiForWindow(slaveList)), sizeof window, &window);
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(slaveList, WM_GETFONT, 0, 0)), sizeof table, &table);
    // The sign of lfHeight only tells whether cell or character height is meant, so sizes are
    // compared without it.
    EXPECT_EQ(std::abs(table.lfHeight), std::abs(window.lfHeight)) << "never smaller than the window's";
    HDC dc = GetDC(slaveList);
    // A fresh device context has the system font; the headers must be measured in the table's own.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(slaveList, WM_GETFONT, 0, 0)));
    RECT client{};
    GetClientRect(slaveList, &client);
    int columns = 0;
    for (int c = 0; c < kSlaveColumns; ++c) {
        wchar_t header[64] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = header;
        column.cchTextMax = 64;
        SendMessageW(slaveList, LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
        SIZE text{};
        GetTextExtentPoint32W(dc, header, static_cast<int>(wcslen(header)), &text);
        const int width = static_cast<int>(SendMessageW(slaveList, LVM_GETCOLUMNWIDTH, c, 0));
        EXPECT_GT(width, text.cx) << "header " << c << " whole";
        columns += width;
    }
    SelectObject(dc, old);
    ReleaseDC(slaveList, dc);
    // The widths decide whether a scroll bar is due; with room for all columns there is nothing to
    // check here.
    if (columns > client.right) {
        EXPECT_TRUE(GetWindowLongW(slaveList, GWL_STYLE) & WS_HSCROLL);
    }

    // Narrower than the tab, the age takes the rest: no blank column after it.
    MoveWindow(frame, 0, 0, 1270, 600, TRUE);
    const auto columnsWidth = [&] {
        int sum = 0;
        for (int c = 0; c < kSlaveColumns; ++c)
            sum += static_cast<int>(SendMessageW(slaveList, LVM_GETCOLUMNWIDTH, c, 0));
        return sum;
    };
    // Reads `client` again, because the comparisons below need the width after the move.
    ASSERT_TRUE(runUntil([&] {
        GetClientRect(slaveList, &client);
        return client.right > 1200;
    }));
    // `columns` is still the sum from the narrower frame. Being below the new width, it shows that
    // the equality below can only come from a column that grew.
    ASSERT_LT(columns, client.right) << "the table is narrower than the tab";
    EXPECT_EQ(columnsWidth(), client.right);
}

// Ctrl+C in a table puts that table, as a spreadsheet pastes it, on the clipboard.
TEST_F(PlantViewTest, CtrlCCopiesTheTableAsTabSeparatedText) {
    ShowWindow(view, SW_SHOW);
    for (HWND list : {controllers, slaveList}) {
        SetFocus(list);
        const auto table = [&] {
            const auto now = std::chrono::system_clock::now();
            return list == controllers ? controllerTable(sources(), now) : slaveTable(sources());
        };
        // Each try copies again and builds the expected table again: the ages change with every
        // second, and the clipboard may be busy for a moment.
        EXPECT_TRUE(runUntil([&] {
            pressCtrlC(list);
            return clipboardText() == tabSeparated(table());
        })) << clipboardText();
    }
}

// Hidden, as another tab or inside a hidden window, the view reads nothing; shown again, it
// shows the plant at once.
TEST_F(PlantViewTest, HiddenMeansNoRefresh) {
    ShowWindow(view, SW_SHOW);
    ASSERT_TRUE(runUntil([&] { return showsThePlant(); }));
    const std::string before = tenthsText(215);
    ASSERT_EQ(shownCell(0, kSlaveFirstChannelColumn), before);

    ShowWindow(view, SW_HIDE);  // another tab chosen
    publish(0, {333});
    // Pumping all the while lets a timer of the view fire, so a refresh while hidden would show up
    // in the cell.
    runFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(shownCell(0, kSlaveFirstChannelColumn), before);
    ShowWindow(view, SW_SHOW);
    // No waiting here: the refresh must happen within ShowWindow itself.
    EXPECT_EQ(shownCell(0, kSlaveFirstChannelColumn), tenthsText(333));

    // Hiding the frame leaves the view's own visible style set; only a check that includes the
    // parents, as IsWindowVisible does, tells that it can't be seen.
    ShowWindow(frame, SW_HIDE);  // the window hidden while the tab stays chosen
    publish(0, {444});
    runFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(shownCell(0, kSlaveFirstChannelColumn), tenthsText(333));
    ShowWindow(frame, SW_SHOW);
    EXPECT_TRUE(runUntil([&] { return shownCell(0, kSlaveFirstChannelColumn) == tenthsText(444); }));
}

// The chosen slave stays chosen, with its trend, when rows come and go before it; when it
// goes, the first slave is chosen.
TEST_F(PlantViewTest, TheSelectionFollowsItsSlaveAcrossRefreshes) {
    ShowWindow(view, SW_SHOW);
    ASSERT_TRUE(runUntil([&] { return showsThePlant(); }));
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    // The rows are slaves 0, 1, 2 and 5, so row 2 is slave 2. The title is checked right after, so
    // the chart must follow while the message is handled.
    SendMessageW(slaveList, LVM_SETITEMSTATE, 2,
                 reinterpret_cast<LPARAM>(&state));  // slave 2, as a click does
    EXPECT_EQ(windowText(chart), trendTitle(2, kDefaultTrendSpanMinutes));

    status["127.0.0.2"].headerSlaves = slaves({1, 2});  // slave 0 goes: slave 2 moves up a row
    // Four entries are the headers and slaves 1, 2 and 5. Slave 0's values are still in the store;
    // leaving headerSlaves is enough to lose the row.
    ASSERT_TRUE(runUntil([&] { return shown(slaveList).size() == 4; }));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(shownCell(1, 0), "2");
    EXPECT_EQ(windowText(chart), trendTitle(2, kDefaultTrendSpanMinutes));

    status["127.0.0.2"].headerSlaves = slaves({1});  // slave 2 goes
    ASSERT_TRUE(runUntil([&] { return shown(slaveList).size() == 3; }));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(windowText(chart), trendTitle(1, kDefaultTrendSpanMinutes));
}

// Six controllers at 96 DPI: the controller table shows every row without scrolling, its last
// failure whole; the slave table and the chart keep the rest of the tab.
TEST_F(PlantViewTest, SixControllersShowWholeWithTheirFailuresUncut) {
    // The row and column sizes checked below are pixels, so the test holds for this DPI only.
    ASSERT_EQ(GetDpiForWindow(view), USER_DEFAULT_SCREEN_DPI);
    for (const char* address : {"127.0.0.5", "127.0.0.6", "127.0.0.7"}) {
        addresses.push_back(address);
        status[address] = status["127.0.0.3"];
    }
    status["127.0.0.7"].lastFailure = "Problem z komunikacja 3";
    ShowWindow(view, SW_SHOW);
    ASSERT_TRUE(runUntil([&] { return showsThePlant(); }));
    // Counts only rows that fit whole, so a sixth row cut at the edge fails.
    EXPECT_GE(SendMessageW(controllers, LVM_GETCOUNTPERPAGE, 0, 0), 6);
    RECT table{};
    RECT slaveTable{};
    GetWindowRect(controllers, &table);
    GetWindowRect(slaveList, &slaveTable);
    EXPECT_GT(slaveTable.bottom - slaveTable.top, 0.2 * (slaveTable.bottom - table.top));

    HDC dc = GetDC(controllers);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(controllers, WM_GETFONT, 0, 0)));
    const LiveTable expected = controllerTable(sources(), std::chrono::system_clock::now());
    for (const TableRow& row : expected.rows)
        for (size_t c = kControllerHeaders.size() - 2; c < kControllerHeaders.size(); ++c) {
            SIZE size{};
            // n counts the terminating zero: "Error conneced" gives 15, and wcslen below measures
            // the 14 characters without it. For a failed conversion, n = 0, the buffer still holds
            // one zero character.
            const int n = MultiByteToWideChar(CP_UTF8, 0, row.cells[c].text.c_str(), -1, nullptr, 0);
            std::wstring wide(static_cast<size_t>(std::max(n, 1)), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, row.cells[c].text.c_str(), -1, wide.data(), n);
            GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wcslen(wide.c_str())), &size);
            EXPECT_GT(SendMessageW(controllers, LVM_GETCOLUMNWIDTH, c, 0), size.cx) << row.cells[c].text;
        }
    SelectObject(dc, old);
    ReleaseDC(controllers, dc);
}

// The span's choice: the chart's title and trend follow it at once.
TEST_F(PlantViewTest, TheSpanChoiceSetsTheTrendsSpan) {
    ShowWindow(view, SW_SHOW);
    ASSERT_TRUE(runUntil([&] { return showsThePlant(); }));
    HWND span = GetDlgItem(view, kPlantSpanId);
    ASSERT_TRUE(span);
    ASSERT_EQ(SendMessageW(span, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(kTrendSpanMinutes.size()));
    for (int index = 0; index < static_cast<int>(kTrendSpanMinutes.size()); ++index) {
        SendMessageW(span, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // CB_SETCURSEL doesn't notify the parent, so the test sends the CBN_SELCHANGE that a
        // user's choice would cause.
        SendMessageW(view, WM_COMMAND, MAKEWPARAM(kPlantSpanId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(span));
        EXPECT_EQ(windowText(chart), trendTitle(0, kTrendSpanMinutes[static_cast<size_t>(index)]));
    }
}
