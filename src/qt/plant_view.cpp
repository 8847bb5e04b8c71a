/*
 * Shows live plant data as two tables above a trend chart, renewed by a one-second timer that runs
 * only between the show and hide events. A refresh calls the sources function once, turns the
 * result into the two models' tables, fits column widths and splitter heights, finds the selected
 * slave's row again and hands that slave's samples to the chart. The refresh, the slave table's
 * selection signal and the span box share one piece of state, the chosen slave's number; it is
 * kept instead of a row index because rows may move. Painting and copying work from what the
 * models and the chart already hold and do not ask the sources.
 */
#include "qt/plant_view.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelvan {

namespace {

constexpr int kRefreshMs = 1000;
// Both margins of a cell together: it is added once to a text's width, not once per side.
constexpr int kCellPadding = 8;
constexpr int kHeaderPadding = 4;  // a header's margins are wider than a cell's
constexpr double kDotRadius = 1.5;
constexpr int kTextBox = 400;  // width of the box a chart label is aligned in

// The length is passed along, so the conversion doesn't depend on a terminating null.
QString fromText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QColor colour(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

QTableView* tableView(QAbstractItemModel* model, QWidget* parent) {
    // Installing the model also creates the view's selection model, so anything that connects to
    // selectionModel() has to come after this call.
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->setVisible(false);
    // One text line plus 4 pixels: a font 16 pixels high gives rows of 20. The minimum is set to
    // the same height so that it does not stand above the default.
    const int rowHeight = view->fontMetrics().height() + 4;
    view->verticalHeader()->setMinimumSectionSize(rowHeight);
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// Draws a text at a chart label's anchor: the middle of its height at its left end, centre or right end.
void drawLabel(QPainter& painter, const ChartLabel& label, double lineHeight) {
    // The anchor marks the middle of the text's height: y = 100 with a line height of 16 puts the
    // box's top at 92.
    const double top = label.at.y - lineHeight / 2;
    switch (label.align) {
        case Align::Left:
            painter.drawText(QRectF(label.at.x, top, kTextBox, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             fromText(label.text));
            break;
        // The box is placed so that the anchor falls on the edge or centre the text is aligned to.
        // For x = 500 it spans 500 to 900 when left-aligned, 300 to 700 when centred and 100 to
        // 500 when right-aligned.
        case Align::Centre:
            painter.drawText(QRectF(label.at.x - kTextBox / 2.0, top, kTextBox, lineHeight),
                             Qt::AlignHCenter | Qt::AlignVCenter, fromText(label.text));
            break;
        case Align::Right:
            painter.drawText(QRectF(label.at.x - kTextBox, top, kTextBox, lineHeight),
                             Qt::AlignRight | Qt::AlignVCenter, fromText(label.text));
            break;
    }
}

// The widest of `texts` in `font` (bold when `bold`), with the cell's margins.
int textWidth(QFont font, std::initializer_list<const char*> texts, bool bold = false) {
    // The font came by value, so making it bold doesn't touch the caller's.
    font.setBold(bold);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const char* text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(text)));
    return widest + kCellPadding;
}

// The slave table's column widths in `font`, the last one (the age) as wide as its header.
std::vector<int> slaveColumnWidths(const QFont& font) {
    // The order here is the order of the table's columns, because sizeColumns uses each position
    // as a column number. The samples stand for the longest texts expected, so widths do not
    // depend on the data of the moment.
    std::vector<int> widths{textWidth(font, {"Slave", "127"}), textWidth(font, {"127.0.0.255"})};
    // The words are measured plain and the number bold, in two calls, since textWidth applies one
    // weight to its whole list. The wider result serves all the channels alike.
    const int channel =
        std::max(textWidth(font, {"< zakres", "> zakres", "-199,9"}), textWidth(font, {"1234,5"}, true));
    widths.insert(widths.end(), kChannelCount, channel);
    widths.push_back(textWidth(font, {"Maks.", "1234,5"}));
    widths.push_back(textWidth(font, {"Kanał"}));
    widths.push_back(textWidth(font, {"Maska", "FFFF"}));
    widths.push_back(textWidth(font, {"Wiek [s]"}));
    return widths;
}

}  // namespace

void LiveTableModel::setTable(LiveTable table) {
    // A changed row count or header needs a full reset, which makes the views drop their
    // selection. With the same shape only the contents are announced as changed, so the selection
    // stays on its row number even if another slave now stands there; PlantView::refresh puts that
    // right.
    if (table.rows.size() != table_.rows.size() || table.headers != table_.headers) {
        beginResetModel();
        table_ = std::move(table);
        endResetModel();
        return;
    }
    table_ = std::move(table);
    // Without rows there is no valid corner index to report, and nothing to repaint.
    if (!table_.rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void LiveTableModel::setFont(QFont font) {
    // Only the bold form is kept, as plain cells return no font and so use the view's own. No
    // signal is sent: a cell picks the font up when it is next painted.
    font.setBold(true);
    bold_ = font;
}

int LiveTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would be a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(table_.rows.size());
}

int LiveTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.headers.size());
}

QVariant LiveTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const TableRow& row = table_.rows[static_cast<size_t>(index.row())];
    // A row may hold fewer cells than there are headers; the missing ones show as blank instead of
    // being read past the end.
    if (index.column() >= static_cast<int>(row.cells.size())) return {};
    const Cell& cell = row.cells[static_cast<size_t>(index.column())];
    const ToneStyle style = toneStyle(cell.tone);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return fromText(cell.text);
        // An empty variant leaves the choice to the view, so a tone without a colour of its own
        // follows the palette.
        case Qt::ForegroundRole: return style.text ? QVariant(colour(*style.text)) : QVariant();
        case Qt::BackgroundRole: return style.background ? QVariant(colour(*style.background)) : QVariant();
        case Qt::FontRole: return style.bold ? QVariant(bold_) : QVariant();
        // Rows with a negative slave number keep the default alignment. So do the channel columns
        // of a row without data, because refresh merges them into one wide cell that isn't a
        // number; its columns from kSlaveMaxColumn on are still aligned right.
        case Qt::TextAlignmentRole:
            // Numbers to the right in the slave table's value columns.
            if (row.slave >= 0 && index.column() >= kSlaveFirstChannelColumn &&
                !(row.noData && index.column() < kSlaveMaxColumn))
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default: return {};
    }
}

QVariant LiveTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the horizontal header has texts; the vertical one is hidden in tableView.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return fromText(table_.headers[static_cast<size_t>(section)]);
}

void TrendChartView::setTrend(std::vector<TrendSample> samples, std::chrono::system_clock::time_point now,
                              int minutes, std::string title) {
    samples_ = std::move(samples);
    // The time is stored with the samples, so that a later repaint or a copy as text refers to the
    // moment they were read and not to the time of painting.
    now_ = now;
    minutes_ = minutes;
    title_ = std::move(title);
    // Only schedules a repaint; several calls before the event loop runs end in one painting.
    update();
}

void TrendChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QFontMetrics metrics = fontMetrics();
    const double lh = metrics.height();
    // The geometry is worked out at each painting from the current size and font, so a resize or a
    // font change needs no handling of its own.
    const ChartGeometry chart = trendChart(
        samples_, {width(), height(), metrics.averageCharWidth(), metrics.height()}, now_, minutes_, title_);
    painter.setPen(Qt::black);
    drawLabel(painter, chart.title, lh);
    const QRectF plot(chart.plot.left, chart.plot.top, chart.plot.width, chart.plot.height);
    // The grid goes first, so that the frame, the labels and the curves lie on top of it.
    painter.setPen(QColor(0xE0, 0xE0, 0xE0));
    for (const Tick& tick : chart.valueTicks)
        painter.drawLine(QPointF(plot.left(), tick.at), QPointF(plot.right(), tick.at));
    for (const Tick& tick : chart.timeTicks)
        painter.drawLine(QPointF(tick.at, plot.top()), QPointF(tick.at, plot.bottom()));
    painter.setPen(Qt::gray);
    // The painter has no brush yet, so this draws the outline alone; with a brush set it would
    // cover the grid.
    painter.drawRect(plot);
    painter.setPen(Qt::black);
    for (const Tick& tick : chart.valueTicks) drawLabel(painter, tick.label, lh);
    for (const Tick& tick : chart.timeTicks) drawLabel(painter, tick.label, lh);
    drawLabel(painter, chart.unit, lh);
    if (!chart.message.empty()) drawLabel(painter, {chart.messageAt, chart.message, Align::Centre}, lh);

    // Keeps the curves inside the plot, with one pixel to spare on each side for lines that run
    // along the frame.
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    for (const ChartSeries& series : chart.series) {
        QPen pen(colour(series.colour), series.lineWidth);
        if (series.dashed) pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        // The brush is for the dots below; a polyline is not filled.
        painter.setBrush(colour(series.colour));
        for (const auto& run : series.lines) {
            // A run is an unbroken piece of the curve. One of a single point has no segment to
            // draw and would be invisible as a line, so it becomes a dot.
            if (run.size() == 1) {
                painter.drawEllipse(QPointF(run[0].x, run[0].y), kDotRadius, kDotRadius);
                continue;
            }
            QPolygonF line;
            line.reserve(static_cast<qsizetype>(run.size()));
            for (const Point& p : run) line << QPointF(p.x, p.y);
            painter.drawPolyline(line);
        }
    }
    // The legend is not bound to the plot's area, so the clipping has to end before it is drawn.
    painter.setClipping(false);
    for (const LegendEntry& entry : chart.legend) {
        const ChartRect& s = entry.swatch;
        // A dashed series gets the outer two thirds of its swatch: with left = 10 and width = 30
        // the pieces span 10 to 20 and 30 to 40, leaving a gap between.
        if (entry.dashed) {
            painter.fillRect(QRectF(s.left, s.top, s.width / 3, s.height), colour(entry.colour));
            painter.fillRect(QRectF(s.left + 2 * s.width / 3, s.top, s.width / 3, s.height),
                             colour(entry.colour));
        } else {
            painter.fillRect(QRectF(s.left, s.top, s.width, s.height), colour(entry.colour));
        }
        // The pen still has the last series' colour and style here, which the label would take on.
        painter.setPen(Qt::black);
        drawLabel(painter, entry.label, lh);
    }
}

// The sources function is only stored here; its first call comes with the first refresh. The
// models are members that also have this widget as parent: they are destroyed before the base
// class deletes its children, and by then have left its child list, so they aren't deleted twice.
PlantView::PlantView(std::function<PlantSources()> sources, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), controllerModel_(this), slaveModel_(this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    splitter_ = new QSplitter(Qt::Vertical, this);
    controllerView_ = tableView(&controllerModel_, splitter_);
    controllerView_->horizontalHeader()->setStretchLastSection(false);  // each column as its text
    slaveView_ = tableView(&slaveModel_, splitter_);
    // With the bar always there, the room for the columns stays the same whether or not the rows
    // fit.
    slaveView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // and leave it its room
    chart_ = new TrendChartView(splitter_);
    splitter_->addWidget(controllerView_);
    splitter_->addWidget(slaveView_);
    splitter_->addWidget(chart_);
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_, 1);

    auto* copy = new QPushButton(QStringLiteral("Kopiuj"), this);
    // The actions read the models and the chart when chosen, so they copy what was last shown.
    auto* menu = new QMenu(copy);
    menu->addAction(QStringLiteral("Tabela sterowników"), this,
                    [this] { copyText(tabSeparated(controllerModel_.table())); });
    menu->addAction(QStringLiteral("Tabela slave'ów"), this,
                    [this] { copyText(tabSeparated(slaveModel_.table())); });
    menu->addAction(QStringLiteral("Trend wybranego slave'a"), this,
                    [this] { copyText(trendText(chart_->samples(), chart_->now(), chart_->minutes())); });
    copy->setMenu(menu);
    span_ = new QComboBox(this);
    // Each item carries its minutes as data, which showSelectedTrend reads back, so the visible
    // text can change freely. Filling and preselecting come before the connect below; otherwise
    // they would already call the sources during construction.
    for (int minutes : kTrendSpanMinutes) span_->addItem(fromText(trendSpanText(minutes)), minutes);
    span_->setCurrentIndex(span_->findData(kDefaultTrendSpanMinutes));
    connect(span_, &QComboBox::currentIndexChanged, this,
            [this] { showSelectedTrend(sources_(), std::chrono::system_clock::now()); });
    auto* spanLabel = new QLabel(QStringLiteral("Trend:"), this);
    spanLabel->setBuddy(span_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(spanLabel);
    buttons->addWidget(span_);
    buttons->addStretch(1);
    buttons->addWidget(copy);
    layout->addLayout(buttons);

    // The timer is only prepared here; showEvent starts it.
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &PlantView::refresh);
    connect(slaveView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PlantView::selectionChanged);
}

void PlantView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refreshes at once, as the content may be old after a time hidden and the first tick is a
    // full interval away.
    refresh();
    timer_->start();
}

void PlantView::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void PlantView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // layOutTables compares heights, so a change of width alone leaves the splitter where it was.
    layOutTables();
}

void PlantView::refresh() {
    // One reading serves both tables and the trend, so they agree with each other.
    const PlantSources sources = sources_();
    const auto now = std::chrono::system_clock::now();
    controllerModel_.setTable(controllerTable(sources, now));
    slaveModel_.setTable(slaveTable(sources));
    // The column widths are renewed when the slave view's width has changed; sizedWidth_ starts at
    // -1, so the first refresh does it too.
    if (slaveView_->width() != sizedWidth_) sizeColumns();
    sizeLastColumns();
    layOutTables();

    const std::vector<TableRow>& rows = slaveModel_.table().rows;
    // Spans belong to row numbers, not to slaves, so the old ones go before the rows without data
    // are merged anew.
    slaveView_->clearSpans();
    int selectedRow = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        if (rows[static_cast<size_t>(r)].noData)
            slaveView_->setSpan(r, kSlaveFirstChannelColumn, 1, kChannelCount);
        if (rows[static_cast<size_t>(r)].slave == selectedSlave_) selectedRow = r;
    }
    // The selection follows the slave, wherever its row went; the first slave until one is chosen.
    if (selectedRow < 0 && !rows.empty()) selectedRow = 0;
    const QModelIndexList selected = slaveView_->selectionModel()->selectedRows();
    // The row is selected only if it isn't already. The blocker keeps this from reaching
    // selectionChanged, which would read the sources a second time; the trend is updated below
    // anyway.
    if (selectedRow >= 0 && (selected.isEmpty() || selected.front().row() != selectedRow)) {
        QSignalBlocker quiet(slaveView_->selectionModel());
        slaveView_->selectRow(selectedRow);
    }
    // If the chosen slave has gone, the first row's slave takes its place and stays chosen even
    // when the former returns. An empty table resets the choice to -1.
    selectedSlave_ = selectedRow >= 0 ? rows[static_cast<size_t>(selectedRow)].slave : -1;
    showSelectedTrend(sources, now);
    ++refreshes_;
}

void PlantView::selectionChanged() {
    const QModelIndexList selected = slaveView_->selectionModel()->selectedRows();
    // An emptied selection leaves selectedSlave_ alone, so the next refresh can select that
    // slave's row again.
    if (selected.isEmpty()) return;
    selectedSlave_ = slaveModel_.table().rows[static_cast<size_t>(selected.front().row())].slave;
    showSelectedTrend(sources_(), std::chrono::system_clock::now());
}

void PlantView::showSelectedTrend(const PlantSources& sources, std::chrono::system_clock::time_point now) {
    const int minutes = span_->currentData().toInt();
    // Without a slave the chart still gets the time and span, but no samples and no title.
    if (selectedSlave_ < 0) {
        chart_->setTrend({}, now, minutes, "");
        return;
    }
    // The same span picks the samples and sets the chart's axis and title: with 30 chosen, the
    // samples asked for start 30 minutes before `now`.
    chart_->setTrend(sources.store.trend().samples(selectedSlave_, now - std::chrono::minutes(minutes)), now,
                     minutes, trendTitle(selectedSlave_, minutes));
}

// The controller table as high as its rows (controllerRowsShown), the slave table and the chart
// sharing the rest; again only when the rows or the tab's height changed, so that between
// those the operator's dragging of the splitter stays.
void PlantView::layOutTables() {
    const int rows = controllerModel_.rowCount();
    // Three panes have two handles between them, which take height from the splitter too.
    const int room = splitter_->height() - 2 * splitter_->handleWidth();
    if (rows == laidOutRows_ && room == laidOutHeight_) return;
    laidOutRows_ = rows;
    laidOutHeight_ = room;
    const int row = controllerView_->verticalHeader()->defaultSectionSize();
    // Everything in the controller table besides its rows: header, frame at top and bottom, and
    // the sideways scroll bar, counted even while it is hidden so that its appearing covers no
    // row.
    const int chrome = controllerView_->horizontalHeader()->sizeHint().height() +
                       2 * controllerView_->frameWidth() +
                       controllerView_->horizontalScrollBar()->sizeHint().height();
    const int controllers = chrome + controllerRowsShown(rows, room, chrome, row) * row;
    const int rest = std::max(0, room - controllers);
    // The rest is split 220 to 200. With a chrome of 50, three rows of 20 and a room of 530, the
    // controllers get 110, and the remaining 420 become 220 and 200. Subtracting for the chart
    // gives it the rounding remainder, so the sizes add up to the room.
    splitter_->setSizes({controllers, rest * 220 / 420, rest - rest * 220 / 420});
}

// The last failure and the next turn: as wide as their widest text (bold where a tone makes
// it so), so that "brak odpowiedzi (...)" reads whole; a table wider than the tab scrolls.
void PlantView::sizeLastColumns() {
    const LiveTable& table = controllerModel_.table();
    QFont bold = controllerView_->font();
    bold.setBold(true);
    const QFontMetrics plainMetrics(controllerView_->font());
    const QFontMetrics boldMetrics(bold);
    const int columns = static_cast<int>(kControllerHeaders.size());
    for (int c = columns - 2; c < columns; ++c) {
        // The header's own text is the least width, so the column stays readable with no rows.
        int widest =
            kHeaderPadding + textWidth(controllerView_->font(), {kControllerHeaders[static_cast<size_t>(c)]});
        for (const TableRow& row : table.rows) {
            if (c >= static_cast<int>(row.cells.size())) continue;
            const Cell& cell = row.cells[static_cast<size_t>(c)];
            const QFontMetrics& metrics = toneStyle(cell.tone).bold ? boldMetrics : plainMetrics;
            widest = std::max(widest, metrics.horizontalAdvance(fromText(cell.text)) + kCellPadding);
        }
        // Only widens: the columns don't jump as texts come and go, and a width the operator has
        // dragged wider stays.
        if (controllerView_->columnWidth(c) < widest) controllerView_->setColumnWidth(c, widest);
    }
}

// Widths from the font: each column as wide as its widest text (bold where a tone makes it
// so), the last column of each table taking what is left. The slave table's font is the
// window's: a table wider than the view scrolls sideways.
void PlantView::sizeColumns() {
    const QFont font = this->font();
    const std::vector<int> widths = slaveColumnWidths(font);
    slaveView_->setFont(font);
    slaveModel_.setFont(font);
    // The row height set in tableView came from the view's font at that time, so it is worked out
    // again for the font just given.
    const int rowHeight = QFontMetrics(font).height() + 4;
    slaveView_->verticalHeader()->setMinimumSectionSize(rowHeight);
    slaveView_->verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        slaveView_->setColumnWidth(c, widths[static_cast<size_t>(c)]);
    // Remembered so that refresh skips this until the width changes, leaving columns the operator
    // has dragged as they are.
    sizedWidth_ = slaveView_->width();

    const QFont plain = controllerView_->font();
    controllerModel_.setFont(plain);
    // One sample text per column, in column order; columns beyond these are not touched here. Each
    // is compared with its header, and the state column is measured bold.
    const char* const widest[] = {"127.0.0.255", "nieodpytany", "Ostatnia odpowiedź",
                                  "Wiek [s]",    "2,1 s",       "0-15, 17, 19"};
    for (int c = 0; c < static_cast<int>(std::size(widest)); ++c)
        controllerView_->setColumnWidth(
            c, kHeaderPadding + textWidth(plain, {widest[c], kControllerHeaders[static_cast<size_t>(c)]},
                                          c == kControllerStateColumn));
}

void PlantView::copyText(const std::string& text) { QApplication::clipboard()->setText(fromText(text)); }

}  // namespace pelvan
