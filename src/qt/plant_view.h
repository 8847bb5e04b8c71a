// The tab "Pomiary": the plant's controllers and slaves in two tables and the trend of the
// selected slave, refreshed every second while the tab is shown and not at all while it is
// hidden. What the rows, cells, colours and chart hold comes from the views; this only draws.
#pragma once

#include "views/live_tables.h"
#include "views/trend_chart.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

class QComboBox;
class QSplitter;
class QTableView;
class QTimer;

namespace pelvan {

// A live table as a Qt model: texts, tones as colours and boldness, full texts as tool tips.
class LiveTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Takes the table's new content; rows that keep their place keep the view's selection.
    void setTable(LiveTable table);
    const LiveTable& table() const { return table_; }
    // The font of the view that shows the model: bold tones are drawn in its bold form.
    void setFont(QFont font);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    LiveTable table_;
    QFont bold_;
};

// The trend chart: draws the geometry that trendChart gives for its size.
class TrendChartView : public QWidget {
public:
    using QWidget::QWidget;
    void setTrend(std::vector<TrendSample> samples, std::chrono::system_clock::time_point now, int minutes,
                  std::string title);
    const std::vector<TrendSample>& samples() const { return samples_; }
    std::chrono::system_clock::time_point now() const { return now_; }
    int minutes() const { return minutes_; }
    const std::string& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TrendSample> samples_;
    std::chrono::system_clock::time_point now_;
    int minutes_ = kDefaultTrendSpanMinutes;
    std::string title_;
};

class PlantView : public QWidget {
public:
    // `sources` gives what the tables read, at each refresh.
    explicit PlantView(std::function<PlantSources()> sources, QWidget* parent = nullptr);

    // Reads the sources now and shows them.
    void refresh();

    QTableView* controllerView() const { return controllerView_; }
    QTableView* slaveView() const { return slaveView_; }
    const LiveTableModel& slaves() const { return slaveModel_; }
    const TrendChartView& chart() const { return *chart_; }
    QComboBox* spanChoice() const { return span_; }
    int selectedSlave() const { return selectedSlave_; }
    long long refreshes() const { return refreshes_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sizeColumns();
    void sizeLastColumns();
    void layOutTables();
    void selectionChanged();
    void showSelectedTrend(const PlantSources& sources, std::chrono::system_clock::time_point now);
    void copyText(const std::string& text);

    std::function<PlantSources()> sources_;
    LiveTableModel controllerModel_;
    LiveTableModel slaveModel_;
    QTableView* controllerView_;
    QTableView* slaveView_;
    TrendChartView* chart_;
    QSplitter* splitter_;
    QComboBox* span_;
    QTimer* timer_;
    int selectedSlave_ = -1;
    long long refreshes_ = 0;
    int sizedWidth_ = -1;     // the slave view's width when its columns were last sized
    int laidOutRows_ = -1;    // the controller rows the tables were last laid out for
    int laidOutHeight_ = -1;  // and the splitter's height then
};

}  // namespace pelvan
