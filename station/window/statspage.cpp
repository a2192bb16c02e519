/*
 * Shows a statistics report as tables of channel figures, failures by step and yield by hour, with
 * a control chart and a histogram for each channel. Show stores the report; Redraw puts it on the
 * page at once if that is visible, otherwise showEvent does so later, with m_stale marking what is
 * owed. DrawChannels reuses the plots of earlier reports and gives them new data, but rendering is
 * a separate step: plots out of view wait in m_unplotted until eventFilter sees them painted. A
 * change of socket only leaves as socketChosen, since the page filters nothing itself and shows
 * what Show gives it.
 */
#include "station/window/statspage.h"

#include "station/stationwords.h"
#include "station/window/qtext.h"
#include "station/window/stationlook.h"
#include "station/window/stationtexts.h"
#include "stats/figuretext.h"
#include "stats/histogram.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace rtu::station {

namespace {

// Least height of a plot in pixels. The page lies in a scroll area, so more channels make it
// scroll and do not flatten the plots.
constexpr int kPlotHeight = 180;

// columns must hold at least count texts. The table starts without rows; the fill functions set
// their number for each report.
QTableWidget* NewTable(QWidget* parent, const char* const* columns, int count) {
    auto* table = new QTableWidget(0, count, parent);
    QStringList headers;
    for (int i = 0; i < count; ++i) {
        headers << T(columns[i]);
    }
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without focus the table takes no keys, so a scanner's characters do not end in it.
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

// Fitting the columns to their contents after each cell set measures the column's every cell
// again: 18 ms for the table of figures. The columns are fitted once when the table is filled.
class FittedOnceFilled {
public:
    explicit FittedOnceFilled(QTableWidget* table) : m_header(table->horizontalHeader()) {
        m_header->setSectionResizeMode(QHeaderView::Interactive);
    }
    // Runs when the filling function's scope ends, by whatever way, so the columns are not left
    // unfitted. The table has to outlive the guard.
    ~FittedOnceFilled() { m_header->setSectionResizeMode(QHeaderView::ResizeToContents); }
    FittedOnceFilled(const FittedOnceFilled&) = delete;
    FittedOnceFilled& operator=(const FittedOnceFilled&) = delete;

private:
    QHeaderView* m_header;
};

// A cell's item kept from one module to the next, its text set only when it changed: a cell
// that stays the same is neither measured nor painted again.
QTableWidgetItem* SetCell(QTableWidget* table, int row, int column, const QString& text) {
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem(text);
        // The table owns the item from here on and deletes it when its row is cut off, so a
        // returned pointer is good only until the row count shrinks.
        table->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
    return item;
}

QTableWidgetItem* SetCell(QTableWidget* table, int row, int column, const std::string& text) {
    return SetCell(table, row, column, Q(text));
}

QCustomPlot* NewPlot(QWidget* parent) {
    auto* plot = new QCustomPlot(parent);
    plot->setMinimumHeight(kPlotHeight);
    plot->setNotAntialiasedElements(QCP::aeAll);
    // One paint buffer instead of two: the overlay layer is not used, and every buffer is
    // cleared at each replot and blended at each paint.
    plot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    // A new QCustomPlot has its axis rect in row 0. The insert moves it to row 1 and frees cell
    // (0, 0) for the title, where Title looks for it.
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, new QCPTextElement(plot, QString()));
    return plot;
}

void Title(QCustomPlot* plot, const QString& text) {
    // The cast gives null if the cell holds something other than a text element, and then nothing
    // is set.
    if (auto* title = qobject_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0))) {
        title->setText(text);
    }
}

// The line runs without end through its two points, so x = 0 and x = 1 only give it a direction
// and need not be in view. The plot owns the item; clearItems deletes it at the next drawing.
void HorizontalLine(QCustomPlot* plot, double y, const QColor& colour, Qt::PenStyle style) {
    auto* line = new QCPItemStraightLine(plot);
    line->point1->setCoords(0, y);
    line->point2->setCoords(1, y);
    line->setPen(QPen(colour, 1, style));
}

void VerticalLine(QCustomPlot* plot, double x, const QColor& colour) {
    auto* line = new QCPItemStraightLine(plot);
    line->point1->setCoords(x, 0);
    line->point2->setCoords(x, 1);
    line->setPen(QPen(colour, 2));
}

// The points in order, the centre and 3 sigma lines, the flagged points red.
void DrawChart(QCustomPlot* plot, const stats::ChannelFigures& figures) {
    // The plot is kept from one report to the next, so the old graphs and lines must go first or
    // they would pile up under the new ones.
    plot->clearGraphs();
    plot->clearItems();
    Title(plot, T(texts::kChartTitle).arg(Q(figures.name)));
    QVector<double> x;
    QVector<double> y;
    for (std::size_t i = 0; i < figures.values.size(); ++i) {
        // Values are counted from 1 on the axis: index 0 stands at x = 1.
        x.append(static_cast<double>(i + 1));
        y.append(figures.values[i]);
    }
    QCPGraph* points = plot->addGraph();
    // The true promises sorted keys and spares a sort; it holds because x counts up. The flagged
    // points below make no such promise, as two rules may flag in any order.
    points->setData(x, y, true);
    points->setPen(QPen(look::kRunningColour));
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
    QVector<double> fx;
    QVector<double> fy;
    for (const stats::RuleFlag& flag : figures.chart.flags) {
        // The same shift as for the points, so that the circle sits on its point: index 4 goes to
        // x = 5.
        fx.append(static_cast<double>(flag.index + 1));
        fy.append(figures.values.at(flag.index));
    }
    QCPGraph* flagged = plot->addGraph();
    flagged->setData(fx, fy); // a point flagged by two rules is drawn twice, in the same place
    // Circles only: a line would join flagged points that are not neighbours.
    flagged->setLineStyle(QCPGraph::lsNone);
    flagged->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(look::kFailColour, 2), Qt::NoBrush, 10));
    const stats::ControlChart& chart = figures.chart;
    HorizontalLine(plot, chart.centre, look::kPassColour, Qt::SolidLine);
    HorizontalLine(plot, chart.lower, look::kFailColour, Qt::DashLine);
    HorizontalLine(plot, chart.upper, look::kFailColour, Qt::DashLine);
    // Leaves one step free at either end: 5 values give 0 to 6. With no values the axis still runs
    // from 0 to 2.
    plot->xAxis->setRange(0, std::max<double>(2.0, static_cast<double>(x.size()) + 1.0));
    // Starts from the control limits and widens to the values, so the dashed lines and any point
    // beyond them are both in view.
    double low = chart.lower;
    double high = chart.upper;
    for (const double v : figures.values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // A tenth of the span on each side: 9 to 11 gives a margin of 0.2 and an axis from 8.8 to
    // 11.2. When the limits and values all coincide the span is 0, and the margin comes from their
    // size instead: 5 gives 0.05, and 0 still gives 0.01, so the axis always has a height.
    const double margin = high > low ? (high - low) * 0.1 : 0.01 * std::max(1.0, std::abs(high));
    plot->yAxis->setRange(low - margin, high + margin);
}

// The bars, the limits red, the marginal band's inner edges amber.
void DrawHistogram(QCustomPlot* plot, const stats::ChannelFigures& figures) {
    // Bars are plottables but not graphs, so clearGraphs, as DrawChart uses it, would leave them
    // standing.
    plot->clearPlottables();
    plot->clearItems();
    Title(plot, T(texts::kHistogramTitle).arg(Q(figures.name)));
    const stats::Histogram histogram = stats::HistogramOf(figures.values, figures.limits);
    // The constructor enters the bars in the plot that owns the axes, and that plot deletes them.
    auto* bars = new QCPBars(plot->xAxis, plot->yAxis);
    QVector<double> keys;
    QVector<double> counts;
    // Starts at 1, not 0, so that a histogram without counts still gets an axis with a height,
    // from 0 to 1.1.
    double most = 1.0;
    for (std::size_t i = 0; i < histogram.counts.size(); ++i) {
        // QCPBars centres a bar on its key, hence the half width: from 10 with width 2, the second
        // bar has its key at 13 and covers 12 to 14.
        keys.append(histogram.from + histogram.width * (static_cast<double>(i) + 0.5));
        counts.append(static_cast<double>(histogram.counts[i]));
        most = std::max(most, counts.back());
    }
    bars->setData(keys, counts, true);
    bars->setWidth(histogram.width);
    bars->setPen(QPen(look::kRunningColour.darker()));
    bars->setBrush(look::kRunningColour.lighter(160));
    if (figures.limits) {
        VerticalLine(plot, figures.limits->low, look::kFailColour);
        VerticalLine(plot, figures.limits->high, look::kFailColour);
        // There may be no marginal edges for these limits; then only the two red lines are drawn.
        if (const auto edges = stats::MarginalEdgesOf(*figures.limits)) {
            VerticalLine(plot, edges->low, look::kAmber);
            VerticalLine(plot, edges->high, look::kAmber);
        }
    }
    // The axis covers just the histogram's bins, so a limit is seen only if the bins reach it;
    // that is why HistogramOf is given the limits too.
    plot->xAxis->setRange(histogram.from, histogram.To());
    plot->yAxis->setRange(0, most * 1.1);
}

// Capable and Unknown give an empty brush, which also takes away a colour left in a kept cell by
// an earlier report.
QBrush MarkBrush(stats::CapabilityMark mark) {
    switch (mark) {
    case stats::CapabilityMark::Poor:
        return look::kFailColour;
    case stats::CapabilityMark::Watch:
        return look::kAmber;
    case stats::CapabilityMark::Capable:
    case stats::CapabilityMark::Unknown:
        break;
    }
    return {};
}

QString HourText(std::chrono::sys_seconds hour) {
    // Taking off the start of the day leaves the time since midnight, so hour 7 reads "07:00". No
    // time zone is applied here: the hour must come in the clock it is to be shown in.
    const auto time = std::chrono::hh_mm_ss(hour - std::chrono::floor<std::chrono::days>(hour));
    return QStringLiteral("%1:00").arg(time.hours().count(), 2, 10, QLatin1Char('0'));
}

} // namespace

StatsPage::StatsPage(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* inner = new QWidget(scroll);
    auto* page = new QVBoxLayout(inner);
    auto* top = new QHBoxLayout;
    m_heading = new QLabel(inner);
    top->addWidget(m_heading, 1);
    m_socketRow = new QWidget(inner);
    auto* choice = new QHBoxLayout(m_socketRow);
    choice->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(T(texts::kStatsSocket), m_socketRow);
    m_socket = new QComboBox(m_socketRow);
    // Chosen by the mouse: a scanner's keys never change the choice, they go to a socket.
    m_socket->setFocusPolicy(Qt::NoFocus);
    label->setBuddy(m_socket);
    choice->addWidget(label);
    choice->addWidget(m_socket);
    // Stays hidden until OfferSockets has more than one name.
    m_socketRow->hide();
    top->addWidget(m_socketRow);
    page->addLayout(top);
    connect(m_socket, &QComboBox::currentIndexChanged, this, &StatsPage::socketChosen);
    m_figures =
        NewTable(inner, texts::kFigureColumns, static_cast<int>(std::size(texts::kFigureColumns)));
    // FillFigures fixes the table's height to fit all its rows, so there is nothing to scroll.
    m_figures->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->addWidget(m_figures);
    // Why a channel is marked though its Cpk and Ppk look good: its failures in the window.
    m_figureNotes = new QLabel(inner);
    m_figureNotes->setWordWrap(true);
    m_figureNotes->hide();
    page->addWidget(m_figureNotes);
    auto* tables = new QHBoxLayout;
    m_pareto =
        NewTable(inner, texts::kParetoColumns, static_cast<int>(std::size(texts::kParetoColumns)));
    m_yield =
        NewTable(inner, texts::kYieldColumns, static_cast<int>(std::size(texts::kYieldColumns)));
    tables->addWidget(m_pareto);
    tables->addWidget(m_yield);
    page->addLayout(tables);
    m_plots = new QGridLayout;
    page->addLayout(m_plots);
    page->addStretch(1);
    // Handed over last, with its layout in place: a QScrollArea does not show a widget that gets
    // its layout afterwards.
    scroll->setWidget(inner);
}

// Throws std::out_of_range for a row that never had a plot. A row beyond the present report may
// still answer, since DrawChannels hides surplus plots and keeps them.
QCustomPlot* StatsPage::ChartPlot(int row) const {
    return m_charts.at(static_cast<std::size_t>(row));
}

// Takes the same rows as ChartPlot, because DrawChannels adds to both lists in pairs.
QCustomPlot* StatsPage::HistogramPlot(int row) const {
    return m_histograms.at(static_cast<std::size_t>(row));
}

void StatsPage::OfferSockets(const std::vector<std::string>& names) {
    // clear and the first addItem change the index, and each change would go out as socketChosen.
    // The choice falls back to all sockets without a signal, so a caller has to ask ChosenSocket
    // again.
    const QSignalBlocker quiet(m_socket);
    m_socket->clear();
    m_socket->addItem(T(texts::kStatsAllSockets));
    for (const std::string& name : names) {
        // The name is also the entry's data, which ChosenSocket returns; the first entry has none
        // and is known by its index.
        m_socket->addItem(Q(name), Q(name));
    }
    m_socketRow->setVisible(names.size() > 1);
}

std::optional<std::string> StatsPage::ChosenSocket() const {
    // Index 0 is the entry for all sockets and -1 a box not yet filled; both mean no single
    // socket.
    if (m_socket->currentIndex() <= 0) {
        return std::nullopt;
    }
    return m_socket->currentData().toString().toStdString();
}

void StatsPage::Show(stats::StatsReport report) {
    m_report = std::move(report);
    // Marked before the test for visibility, so reports that come while the page is hidden cost
    // one Redraw, of the latest.
    m_stale = true;
    if (isVisible()) {
        Redraw();
    }
}

void StatsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_stale) {
        Redraw();
    }
}

void StatsPage::Redraw() {
    m_stale = false;
    m_heading->setText(T(texts::kStatsHeading).arg(m_report.modules).arg(m_report.failed));
    FillFigures();
    FillPareto();
    FillYield();
    DrawChannels();
}

void StatsPage::FillFigures() {
    const FittedOnceFilled fitted(m_figures);
    // Cuts off surplus rows with their items; the rows that stay keep theirs, which SetCell
    // compares with the new text.
    m_figures->setRowCount(static_cast<int>(m_report.channels.size()));
    QStringList notes;
    int row = 0;
    for (const stats::ChannelFigures& f : m_report.channels) {
        const stats::Summary& s = f.summary;
        // Carries its own leading space, so that a unit "V" is added as " V" and a channel without
        // a unit or limits gets nothing.
        const std::string unit = f.limits && !f.limits->unit.empty() ? " " + f.limits->unit : "";
        const std::string& name = f.name;
        SetCell(m_figures, row, FigureChannel, name);
        SetCell(m_figures, row, FigureCount, std::to_string(s.count));
        SetCell(m_figures, row, FigureMean, stats::Significant(s.mean) + unit);
        SetCell(m_figures, row, FigureDeviation, stats::Significant(s.deviation, 3));
        SetCell(m_figures, row, FigureMin, stats::Significant(s.min) + unit);
        SetCell(m_figures, row, FigureMax, stats::Significant(s.max) + unit);
        SetCell(m_figures, row, FigureCp, stats::Fixed(f.capability.cp, 2));
        QTableWidgetItem* cpk =
            SetCell(m_figures, row, FigureCpk, stats::Fixed(f.capability.cpk, 2));
        // The performance figures have the same field names as the capability ones: their cp and
        // cpk fill the Pp and Ppk columns.
        SetCell(m_figures, row, FigurePp, stats::Fixed(f.performance.cp, 2));
        QTableWidgetItem* ppk =
            SetCell(m_figures, row, FigurePpk, stats::Fixed(f.performance.cpk, 2));
        // Without limits there is nothing to fail against; the dash keeps that apart from a
        // channel with limits and 0 failures.
        QTableWidgetItem* failed = SetCell(m_figures, row, FigureFailed,
                                           f.limits ? std::to_string(f.failures) + " (" +
                                                          stats::Percent(f.failureShare) + ")"
                                                    : std::string("-"));
        SetCell(m_figures, row, FigureMarginal, stats::Percent(f.marginalShare));
        // Cpk and Ppk in the colour of the worse of the two, made worse by failures: amber,
        // watch the channel; red, it is not capable. Unknown (no sigma yet) stays plain.
        const QBrush brush = MarkBrush(f.judgement.mark);
        QString why;
        if (f.judgement.byFailures) {
            why = T(texts::kMarkedByFailures)
                      .arg(Q(name))
                      .arg(f.failures)
                      .arg(Q(stats::Percent(f.failureShare)));
            notes << why;
        }
        // Set for each report, also when plain or empty, because the items are kept and would go
        // on showing an old colour or tool tip. The failure cell stays plain at 0 failures even
        // where a poor Cpk turns the other two red.
        for (QTableWidgetItem* cell : {cpk, ppk, failed}) {
            cell->setBackground(cell == failed && f.failures == 0 ? QBrush() : brush);
            cell->setToolTip(why);
        }
        ++row;
    }
    m_figureNotes->setText(notes.join(QLatin1Char('\n')));
    m_figureNotes->setVisible(!notes.isEmpty());
    // Every channel's row at once, never a scroll bar: the channels are compared at a glance.
    int height = m_figures->horizontalHeader()->height() + 2 * m_figures->frameWidth();
    // Added to the header and both frame edges: a header of 25, a frame of 1 and four rows of 30
    // make 25 + 2 + 120 = 147.
    for (int r = 0; r < m_figures->rowCount(); ++r) {
        height += m_figures->rowHeight(r);
    }
    m_figures->setFixedHeight(height);
}

void StatsPage::FillPareto() {
    const FittedOnceFilled fitted(m_pareto);
    m_pareto->setRowCount(static_cast<int>(m_report.pareto.size()));
    int row = 0;
    // Rows keep the report's order, which the cumulative share depends on; sorting them here would
    // make that column jump about.
    for (const stats::ParetoRow& failures : m_report.pareto) {
        SetCell(m_pareto, row, 0, StepNameText(failures.step));
        SetCell(m_pareto, row, 1, std::to_string(failures.count));
        SetCell(m_pareto, row, 2, stats::Percent(failures.cumulativeShare));
        ++row;
    }
}

void StatsPage::FillYield() {
    const FittedOnceFilled fitted(m_yield);
    m_yield->setRowCount(static_cast<int>(m_report.yield.size()));
    int row = 0;
    for (const stats::HourYield& hour : m_report.yield) {
        SetCell(m_yield, row, 0, HourText(hour.hour));
        SetCell(m_yield, row, 1, std::to_string(hour.tested));
        SetCell(m_yield, row, 2, std::to_string(hour.passedFirst));
        // An hour without tests shows a share of 0 instead of dividing by zero; 18 passed first of
        // 20 tested gives 0.9.
        SetCell(m_yield, row, 3,
                stats::Percent(hour.tested == 0 ? 0.0
                                                : static_cast<double>(hour.passedFirst) /
                                                      static_cast<double>(hour.tested)));
        ++row;
    }
}

void StatsPage::DrawChannels() {
    const std::size_t rows = m_report.channels.size();
    // Adds only the pairs that are lacking: going from 3 channels to 5 makes rows 3 and 4.
    while (m_charts.size() < rows) {
        const int row = static_cast<int>(m_charts.size());
        m_charts.push_back(NewPlot(this));
        m_histograms.push_back(NewPlot(this));
        // eventFilter casts what it watches straight to QCustomPlot, so the page must install
        // itself on plots alone.
        m_charts.back()->installEventFilter(this);
        m_histograms.back()->installEventFilter(this);
        m_plots->addWidget(m_charts.back(), row, 0);
        m_plots->addWidget(m_histograms.back(), row, 1);
    }
    // Begun anew, as each plot is judged again below; one that is now hidden must not stay in the
    // set.
    m_unplotted.clear();
    for (std::size_t i = 0; i < m_charts.size(); ++i) {
        const bool used = i < rows;
        m_charts[i]->setVisible(used);
        m_histograms[i]->setVisible(used);
        if (used) {
            DrawChart(m_charts[i], m_report.channels[i]);
            DrawHistogram(m_histograms[i], m_report.channels[i]);
            for (QCustomPlot* plot : {m_charts[i], m_histograms[i]}) {
                // The new data is already set in both cases; only the rendering waits for a plot
                // out of view.
                if (plot->visibleRegion().isEmpty()) {
                    m_unplotted.insert(plot);
                } else {
                    plot->replot(QCustomPlot::rpQueuedReplot);
                }
            }
        }
    }
}

// Rendering a plot is the dear part of an update (a millisecond or two each): a plot in view is
// rendered once in the next turn of the event loop, however many modules came in this one; one
// scrolled out of view when it is next painted, as it comes into view.
bool StatsPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* plot = static_cast<QCustomPlot*>(watched);
        // erase finds the plot only at its first paint after a redraw. The paint that the replot
        // brings finds nothing, so it does not start another replot.
        if (m_unplotted.erase(plot) != 0) {
            // Renders at once but only queues the repaint, since the plot is already inside a
            // paint event.
            plot->replot(QCustomPlot::rpQueuedRefresh);
        }
    }
    // The paint is passed on, so it goes ahead with what was just rendered.
    return QWidget::eventFilter(watched, event);
}

} // namespace rtu::station
