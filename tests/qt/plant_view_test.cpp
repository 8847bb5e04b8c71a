/*
 * Drives the plant view through real Qt events and checks what its tables and trend show. The view
 * pulls its data through a callback that reads the test's own store, status map and address list,
 * so a test changes those objects and then runs events until a refresh has carried the change into
 * the rows. Two tests build the view directly on hand-made data; another opens the whole window
 * over an address file. Everything runs on the test's thread, so nothing is redrawn or refreshed
 * by a timer unless a helper pumps events.
 */
#include "qt/plant_view.h"
#include "qt/qt_window.h"
#include "support/scratch_directory.h"
#include "support/wait.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace pelvan;

namespace {

// Pumps events before each check of `done`, since a plain wait would block the thread on which the
// view's timer has to fire.
bool runEventsUntil(const std::function<bool()>& done) {
    return test::waitFor([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    });
}

// Lets the window handle its events for `span`: to see that nothing happens meanwhile.
void runEventsFor(std::chrono::milliseconds span) {
    // One call returns as soon as no events are pending, so the loop repeats it until the whole
    // span has passed.
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The result points into the view's own rows, so callers look it up again after running events; it
// is null while the slave has no row.
const TableRow* rowOf(const PlantView& view, int slave) {
    for (const TableRow& row : view.slaves().table().rows)
        if (row.slave == slave) return &row;
    return nullptr;
}

}  // namespace

// Nobody calls refresh: the shown tab follows the plant by itself, once a second; hidden, it
// computes nothing.
TEST(PlantViewWindow, RefreshesByItselfWhileShownAndNotWhileHidden) {
    // Declared before the tabs, which own the view, so the data its callback refers to outlives
    // it.
    auto store = std::make_unique<MeasurementStore>();
    std::vector<std::string> addresses{"127.0.0.2"};
    std::map<std::string, ControllerStatus> status;
    QTabWidget tabs;
    auto* other = new QWidget;
    tabs.addTab(other, QStringLiteral("Serwis.."));
    auto* view = new PlantView([&] { return PlantSources{addresses, status, *store}; });
    tabs.addTab(view, QString::fromUtf8(kMeasurementsTab));
    tabs.resize(860, 560);
    tabs.show();
    // Longer than the one-second refresh period, so a timer running behind the other tab would
    // show up in the count.
    runEventsFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(view->refreshes(), 0);

    tabs.setCurrentWidget(view);
    ASSERT_TRUE(runEventsUntil([&] { return view->refreshes() >= 1; }));
    EXPECT_TRUE(view->slaves().table().rows.empty());

    // The controller answers with slave 4 at 21.5 degrees.
    status["127.0.0.2"].lastTurn = TurnOutcome::Answered;
    status["127.0.0.2"].headerSlaves.set(4);
    store->measurement.valueTenths[4][0] = 215;
    store->updateRegisters(4);
    // Tenths of a degree: 215 stands for 21.5. The row appears only with a later refresh, hence
    // the null check on each try.
    ASSERT_TRUE(runEventsUntil([&] {
        const TableRow* row = rowOf(*view, 4);
        return row && row->cells[kSlaveFirstChannelColumn].text == tenthsText(215);
    }));
    EXPECT_EQ(view->selectedSlave(), 4);
    EXPECT_FALSE(view->chart().samples().empty());

    // It fails: the row turns grey, without data.
    status["127.0.0.2"].lastTurn = TurnOutcome::Failed;
    // The header bit of slave 4 stays set, so the row is expected to remain while its values go.
    store->clearSlave(4);
    ASSERT_TRUE(runEventsUntil([&] {
        const TableRow* row = rowOf(*view, 4);
        return row && row->noData && row->cells[0].tone == Tone::Stale;
    }));
    // A row without data merges its channel cells into one, spanning all channels.
    EXPECT_EQ(view->slaveView()->columnSpan(0, kSlaveFirstChannelColumn), kChannelCount);

    tabs.setCurrentWidget(other);
    // Read after the switch, so refreshes made while the tab was still shown don't count against
    // it.
    const long long shown = view->refreshes();
    runEventsFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(view->refreshes(), shown);
}

// The window's fourth tab, in the service mode only; its slave table keeps the window's font,
// each header whole, and scrolls where it is wider than the tab.
TEST(PlantViewWindow, TheServiceModeHasTheTabAndItsTablesKeepTheWindowsFont) {
    test::ScratchDirectory dir{"plant-view"};
    test::CurrentDirectory inDir{dir.path()};
    // Written before the window is built; its two addresses become the two controller rows checked
    // at the end.
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n127.0.0.3\r\n";
    QtWindow window("Pelvan");
    window.show();
    QTabWidget* tabs = window.pageControl();
    PlantView* view = window.plantView();
    const int tab = tabs->indexOf(view);
    EXPECT_EQ(tabs->tabText(tab), QStringLiteral("Pomiary"));
    EXPECT_FALSE(tabs->isTabVisible(tab));
    window.widget<QPushButton>(Control::Button4)->click();
    EXPECT_TRUE(tabs->isTabVisible(tab));
    tabs->setCurrentIndex(tab);
    ASSERT_TRUE(runEventsUntil([&] { return view->refreshes() >= 1; }));
    QTableView* slaves = view->slaveView();
    EXPECT_EQ(slaves->font().pointSizeF(), window.font().pointSizeF());
    const QFontMetrics metrics(slaves->font());
    for (int c = 0; c < slaves->model()->columnCount(); ++c) {
        const QString header = slaves->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GT(slaves->columnWidth(c), metrics.horizontalAdvance(header)) << header.toStdString();
    }
    EXPECT_EQ(view->controllerView()->model()->rowCount(), 2);
}

// Six controllers at 96 DPI: every row of the controller table shows without scrolling, the
// last failure whole; the slave table keeps room. The span's choice sets the trend's span.
TEST(PlantViewWindow, SixControllersShowWholeAndTheSpanIsChosen) {
    auto store = std::make_unique<MeasurementStore>();
    std::vector<std::string> addresses;
    std::map<std::string, ControllerStatus> status;
    // Addresses end in 2 to 7 and each controller reports the slave of the same number, which
    // gives six slave rows.
    for (int i = 2; i < 8; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        addresses.push_back(address);
        status[address].lastTurn = TurnOutcome::Failed;
        status[address].lastFailure = "Problem z komunikacja 3";
        status[address].headerSlaves.set(static_cast<size_t>(i));
    }
    PlantView view([&] { return PlantSources{addresses, status, *store}; });
    view.resize(860, 520);
    view.show();
    ASSERT_TRUE(
        runEventsUntil([&] { return view.refreshes() >= 1 && view.slaves().table().rows.size() == 6; }));
    runEventsFor(std::chrono::milliseconds(100));
    QTableView* controllers = view.controllerView();
    ASSERT_EQ(controllers->model()->rowCount(), 6);
    // Bottom edge of the last row in viewport coordinates: with rows 25 pixels high it would be
    // 125 + 25 = 150.
    EXPECT_LE(controllers->rowViewportPosition(5) + controllers->rowHeight(5),
              controllers->viewport()->height());
    EXPECT_EQ(controllers->rowViewportPosition(0), 0) << "not scrolled";
    EXPECT_GT(view.slaveView()->height(), 3 * controllers->rowHeight(0));
    const QFontMetrics metrics(controllers->font());
    // Index of the last column but one; the loop measures that column and the last.
    const int failure = static_cast<int>(kControllerHeaders.size()) - 2;
    for (int c = failure; c < failure + 2; ++c) {
        const QString text = controllers->model()->index(0, c).data().toString();
        EXPECT_GT(controllers->columnWidth(c), metrics.horizontalAdvance(text)) << text.toStdString();
    }

    QComboBox* span = view.spanChoice();
    ASSERT_EQ(span->count(), static_cast<int>(kTrendSpanMinutes.size()));
    // Checked before the loop changes the choice.
    EXPECT_EQ(view.chart().minutes(), kDefaultTrendSpanMinutes);
    for (int index = 0; index < span->count(); ++index) {
        // The change signal is delivered within this call, so the chart can be checked without
        // running events.
        span->setCurrentIndex(index);
        const int minutes = kTrendSpanMinutes[static_cast<size_t>(index)];
        EXPECT_EQ(span->currentText().toStdString(), trendSpanText(minutes));
        EXPECT_EQ(view.chart().minutes(), minutes);
        EXPECT_EQ(view.chart().title(), trendTitle(view.selectedSlave(), minutes));
    }
}
