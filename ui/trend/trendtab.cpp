/*
 * Plots the analog inputs' recorded samples against time, following the newest data until the
 * operator pauses or moves the time axis. New data arrives through DataChanged and ends in Redraw,
 * which places the time axis, takes reduced curves for that span from the model, fits the value
 * axis and replots. Flags tell a paused view, a redraw owed while the tab is hidden, and axis
 * moves the tab makes itself. Redrawing, the automatic value range and the CSV export read the
 * span in view back from the axis, which counts seconds while the model counts milliseconds.
 */
#include "ui/trend/trendtab.h"

#include "record/trendcsv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// In the order of SpanBox's first three entries, as SpanMs uses the box's index here. The entry
// "all" lies past the end and is worked out from the data instead.
constexpr std::array<std::chrono::milliseconds, 3> kSpans = {1min, 10min, 1h};
// Spans longer than this show the date on the time axis.
constexpr auto kDateOnAxisFrom = 1h;
// Redraw asks for at least this many columns, so a very narrow plot, or one not laid out yet,
// still gets a usable curve.
constexpr int kFewestColumns = 100;
constexpr double kAutoMarginShare = 0.05;
const QColor kHiddenText(160, 160, 160);

// Indexed by channel. More colours than channels would not compile; fewer would leave the last
// channels with an invalid QColor.
const std::array<QColor, rtu::kAnalogInputs> kCurveColours = {
    QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
    QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(23, 190, 207)};

// Rounds rather than truncates: a time such as 1700000000.123 may be held as slightly less, and
// cutting it off would give a millisecond too few.
std::int64_t Ms(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

} // namespace

TrendTab::TrendTab(const rtu::TrendModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    SpanBox = new QComboBox(this);
    SpanBox->setObjectName(QStringLiteral("SpanBox"));
    SpanBox->addItems({"1 min", "10 min", "1 h", "all"});
    SpanBox->setCurrentIndex(kTenMinutes);
    AutoBox = new QCheckBox(QStringLiteral("auto"), this);
    AutoBox->setObjectName(QStringLiteral("AutoBox"));
    PauseButton = new QPushButton(QStringLiteral("暂停"), this);
    PauseButton->setObjectName(QStringLiteral("PauseButton"));
    PauseButton->setCheckable(true);
    PngButton = new QPushButton(QStringLiteral("导出图片"), this);
    PngButton->setObjectName(QStringLiteral("PngButton"));
    CsvButton = new QPushButton(QStringLiteral("导出CSV"), this);
    CsvButton->setObjectName(QStringLiteral("CsvButton"));
    PointerLabel = new QLabel(this);
    PointerLabel->setObjectName(QStringLiteral("PointerLabel"));
    PointerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Plot = new QCustomPlot(this);
    Plot->setObjectName(QStringLiteral("Plot"));
    // Redrawn only when asked: a reply every 500 ms is slow enough for a full replot.
    Plot->setNotAntialiasedElements(QCP::aeAll);
    // This ticker reads axis values as seconds since the epoch, so every time put on the axis is
    // milliseconds divided by 1000.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    Plot->xAxis->setTicker(ticker);
    Plot->yAxis->setRange(m_rangeMin, m_rangeMax);
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        QCPGraph* graph = Plot->addGraph();
        graph->setName(QStringLiteral("AIN%1").arg(k));
        graph->setPen(QPen(kCurveColours[static_cast<std::size_t>(k)])); // 1 px: cheapest to draw
        graph->setAdaptiveSampling(false); // the model has reduced the points already
        m_graphs[static_cast<std::size_t>(k)] = graph;
    }
    Plot->legend->setVisible(true);
    Plot->legend->setFont(font());
    Plot->legend->setWrap(4);
    Plot->legend->setFillOrder(QCPLegend::foColumnsFirst, true); // two rows of four
    Plot->legend->setBrush(QColor(255, 255, 255, 200));
    Plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Time only: the value axis belongs to ApplyValueAxis, which would overwrite a vertical drag
    // at the next redraw.
    Plot->axisRect()->setRangeDrag(Qt::Horizontal);
    Plot->axisRect()->setRangeZoom(Qt::Horizontal);
    // The plot takes ownership of its items, so this is not deleted here.
    m_pointerLine = new QCPItemStraightLine(Plot);
    m_pointerLine->setPen(QPen(Qt::gray, 1, Qt::DashLine));
    m_pointerLine->setVisible(false);

    auto* controls = new QHBoxLayout;
    controls->addWidget(SpanBox);
    controls->addWidget(AutoBox);
    controls->addWidget(PauseButton);
    controls->addStretch();
    controls->addWidget(PngButton);
    controls->addWidget(CsvButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addLayout(controls);
    column->addWidget(PointerLabel);
    column->addWidget(Plot, 1);

    // An empty path means the dialog was cancelled; both export handlers then do nothing.
    m_askPath = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };

    // Connected last, so that filling the boxes and setting ranges above does not call the slots
    // before the graphs exist.
    connect(SpanBox, &QComboBox::currentIndexChanged, this, &TrendTab::SpanChanged);
    connect(AutoBox, &QCheckBox::toggled, this, &TrendTab::Redraw);
    connect(PauseButton, &QPushButton::toggled, this, &TrendTab::SetPaused);
    connect(PngButton, &QPushButton::clicked, this, &TrendTab::PngClicked);
    connect(CsvButton, &QPushButton::clicked, this, &TrendTab::CsvClicked);
    connect(Plot, &QCustomPlot::legendClick, this, &TrendTab::LegendClicked);
    connect(Plot, &QCustomPlot::mouseMove, this, &TrendTab::PointerMoved);
    connect(Plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &TrendTab::TimeRangeChanged);
}

// Any number of changes while the tab is hidden cost one redraw, made by showEvent. The pause is
// tested first, so a paused view leaves no redraw owed.
void TrendTab::DataChanged() {
    if (m_paused) {
        return; // the data waits in the model; resuming draws it
    }
    if (!isVisible()) {
        m_dirty = true;
        return;
    }
    Redraw();
}

void TrendTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_dirty) {
        Redraw();
    }
}

// While "auto" is checked the limits are only stored; they take effect once it is unchecked.
void TrendTab::SetValueRange(double min, double max) {
    m_rangeMin = min;
    m_rangeMax = max;
    ApplyValueAxis();
    Plot->replot();
}

// The legend entry stays, greyed, so that a click can bring the curve back. Redraw fills hidden
// graphs too, so showing one needs no new data, only a replot. A channel out of range, negative
// ones included, makes at() throw.
void TrendTab::SetChannelVisible(int channel, bool visible) {
    QCPGraph* graph = m_graphs.at(static_cast<std::size_t>(channel));
    graph->setVisible(visible);
    if (auto* item = Plot->legend->itemWithPlottable(graph)) {
        item->setTextColor(visible ? Qt::black : kHiddenText);
    }
    ApplyValueAxis();
    Plot->replot();
}

bool TrendTab::ChannelVisible(int channel) const {
    return m_graphs.at(static_cast<std::size_t>(channel))->visible();
}

void TrendTab::SetPaused(bool paused) {
    m_paused = paused;
    {
        // The button's toggled signal leads back here; without the blocker, a call from code would
        // enter this method a second time and redraw twice on resuming.
        const QSignalBlocker blocker(PauseButton);
        PauseButton->setChecked(paused);
    }
    PauseButton->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    if (!paused) {
        Redraw();
    }
}

std::pair<std::int64_t, std::int64_t> TrendTab::ShownSpanMs() const {
    const QCPRange range = Plot->xAxis->range();
    return {Ms(range.lower), Ms(range.upper)};
}

QString TrendTab::PointerText() const {
    return PointerLabel->text();
}

// The width of the view in ms. For "all" it is the age of the oldest sample against the newest, at
// least 1000 so that a single sample does not give an axis of no width; with no samples it falls
// back to one minute.
std::int64_t TrendTab::SpanMs() const {
    const int index = SpanBox->currentIndex();
    if (index >= 0 && index < static_cast<int>(kSpans.size())) {
        return kSpans[static_cast<std::size_t>(index)].count();
    }
    return m_model.Size() > 0
               ? std::max<std::int64_t>(m_model.NewestMs() - m_model.OldestMs(), 1000)
               : kSpans[0].count();
}

void TrendTab::SpanChanged() {
    // The cast is unchecked and relies on the constructor having set a date-time ticker.
    auto ticker = qSharedPointerCast<QCPAxisTickerDateTime>(Plot->xAxis->ticker());
    // Strictly longer: the "1 h" entry keeps the seconds, while "all" over 90 minutes of data
    // shows the date.
    ticker->setDateTimeFormat(SpanMs() > std::chrono::milliseconds(kDateOnAxisFrom).count()
                                  ? QStringLiteral("MM-dd HH:mm")
                                  : QStringLiteral("HH:mm:ss"));
    // A new span shows the newest data again.
    if (m_paused) {
        // Resuming redraws by itself, hence no Redraw in this branch.
        SetPaused(false);
    } else {
        Redraw();
    }
}

// When paused, the range stays and only the curves are fetched anew for it. Otherwise the right
// edge is the newest sample, or the present time if there is none: with the newest at
// 1700000600000 ms and a span of 10 min, the axis runs from 1700000000 to 1700000600 s.
void TrendTab::Redraw() {
    m_dirty = false;
    if (!m_paused) {
        const std::int64_t newest =
            m_model.Size() > 0 ? m_model.NewestMs() : QDateTime::currentMSecsSinceEpoch();
        const std::int64_t oldest = newest - SpanMs();
        // setRange emits rangeChanged before it returns; without this flag TimeRangeChanged would
        // take it for the operator's drag and pause the view.
        m_settingRange = true;
        Plot->xAxis->setRange(static_cast<double>(oldest) / 1000.0,
                              static_cast<double>(newest) / 1000.0);
        m_settingRange = false;
    }
    const auto [fromMs, toMs] = ShownSpanMs();
    const int columns = std::max(kFewestColumns, Plot->axisRect()->width());
    const auto curves = m_model.DecimatedAll(fromMs, toMs, columns);
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        const auto& points = curves[static_cast<std::size_t>(k)];
        QVector<QCPGraphData> data;
        data.reserve(static_cast<qsizetype>(points.size()));
        for (const auto& p : points) {
            data.append(QCPGraphData(p.x, p.y)); // a NaN value is a gap in QCustomPlot too
        }
        // The true promises points already sorted by time, so QCustomPlot does not sort them; its
        // drawing and range searches depend on that order.
        m_graphs[static_cast<std::size_t>(k)]->data()->set(data, true);
    }
    // Must follow the new data, since the automatic range is measured on the graphs' own points.
    ApplyValueAxis();
    Plot->replot(QCustomPlot::rpImmediateRefresh);
}

// Sets the axis without drawing; the callers replot.
void TrendTab::ApplyValueAxis() {
    if (!AutoBox->isChecked()) {
        Plot->yAxis->setRange(m_rangeMin, m_rangeMax);
        return;
    }
    bool found = false;
    QCPRange all;
    for (QCPGraph* graph : m_graphs) {
        if (!graph->visible()) {
            continue;
        }
        bool has = false;
        // Only points within the time span in view count, so a peak scrolled out no longer
        // stretches the axis.
        const QCPRange r = graph->getValueRange(has, QCP::sdBoth, Plot->xAxis->range());
        if (has) {
            // The first range found replaces the empty one, which is 0 to 0 and would otherwise
            // pull zero into every result.
            all = found ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
            found = true;
        }
    }
    // With no visible curve or no values in view, the axis stays as it was.
    if (!found) {
        return;
    }
    // Values from 4 to 20 get a margin of 0.8, so 3.2 to 20.8. The floor of 0.5 keeps a flat curve
    // off a zero-height axis: a constant 7 gives 6.5 to 7.5.
    const double margin = std::max((all.upper - all.lower) * kAutoMarginShare, 0.5);
    Plot->yAxis->setRange(all.lower - margin, all.upper + margin);
}

// The operator dragged or zoomed the time axis: hold the view there and draw it from the model.
void TrendTab::TimeRangeChanged() {
    if (m_settingRange) {
        return;
    }
    // Pausing comes before the redraw, which would otherwise move the axis back to the newest
    // data.
    if (!m_paused) {
        SetPaused(true);
    }
    // A drag sends many range changes; those arriving before the event loop runs the timer share
    // one redraw. The flag is cleared first, so a later change can queue another.
    if (!m_redrawQueued) {
        m_redrawQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_redrawQueued = false;
            Redraw();
        });
    }
}

void TrendTab::LegendClicked(QCPLegend* /*legend*/, QCPAbstractLegendItem* item,
                             QMouseEvent* /*event*/) {
    // The item is null when the click hits the legend but no entry; the cast then gives null as
    // well.
    auto* plottableItem = qobject_cast<QCPPlottableLegendItem*>(item);
    if (!plottableItem) {
        return;
    }
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        if (m_graphs[static_cast<std::size_t>(k)] == plottableItem->plottable()) {
            SetChannelVisible(k, !ChannelVisible(k));
        }
    }
}

void TrendTab::PointerMoved(QMouseEvent* event) {
    // The edges count too: the newest sample lies on the right edge of the plot area.
    const QRect area = Plot->axisRect()->rect().adjusted(-1, -1, 1, 1);
    // The test for an empty model also protects Size() - 1 below, which would wrap round at zero.
    if (m_model.Size() == 0 || !area.contains(event->position().toPoint())) {
        return;
    }
    const double x = Plot->xAxis->pixelToCoord(event->position().x());
    const std::int64_t ms = Ms(x);
    // Finds the nearest recorded sample, not a point of the reduced curve. With samples at 1000
    // and 1500 and the pointer at 1200, the search gives 1500 and the step back gives 1000, as 200
    // < 300; a tie keeps the later one. Beyond the newest sample the index is held at the last.
    std::size_t i = std::min(m_model.LowerBound(ms), m_model.Size() - 1);
    if (i > 0 && ms - m_model.At(i - 1).ms < m_model.At(i).ms - ms) {
        --i;
    }
    const rtu::TrendModel::Sample& sample = m_model.At(i);
    QString text =
        QDateTime::fromMSecsSinceEpoch(sample.ms).toString(QStringLiteral("HH:mm:ss.zzz"));
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        if (!ChannelVisible(k)) {
            continue;
        }
        const float v = sample.values[static_cast<std::size_t>(k)];
        text += QStringLiteral("  AIN%1=").arg(k) +
                (std::isnan(v) ? QStringLiteral("--") : QString::number(v, 'f', 3));
    }
    PointerLabel->setText(text);
    const double sampleX = static_cast<double>(sample.ms) / 1000.0;
    // A straight line item runs endlessly through its two points, so any two different heights
    // make it span the plot, whatever the value range.
    m_pointerLine->point1->setCoords(sampleX, 0);
    m_pointerLine->point2->setCoords(sampleX, 1);
    m_pointerLine->setVisible(true);
    // Queued, so that a burst of mouse moves is drawn once.
    Plot->replot(QCustomPlot::rpQueuedReplot);
}

// With no size given, savePng uses the plot's present size; the format is PNG whatever the path
// ends in.
bool TrendTab::ExportPng(const QString& path) {
    return Plot->savePng(path);
}

// Writes what the view shows: the visible channels over the span on the time axis, paused or not.
// The error text is set only when false is returned.
bool TrendTab::ExportCsv(const QString& path, QString& error) {
    std::array<bool, rtu::kAnalogInputs> channels{};
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        channels[static_cast<std::size_t>(k)] = ChannelVisible(k);
    }
    const auto [fromMs, toMs] = ShownSpanMs();
    const std::string text = rtu::TrendCsv(m_model, fromMs, toMs, channels);
    QFile file(path);
    // QFile buffers, so a full disk may show only at the flush; a short write counts as a failure
    // too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.flush()) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void TrendTab::PngClicked() {
    const QString path = m_askPath(QStringLiteral("导出图片"), QStringLiteral("PNG (*.png)"));
    if (!path.isEmpty() && !ExportPng(path)) {
        QMessageBox::warning(this, QStringLiteral("导出图片"),
                             QStringLiteral("Cannot write %1").arg(path));
    }
}

void TrendTab::CsvClicked() {
    const QString path = m_askPath(QStringLiteral("导出CSV"), QStringLiteral("CSV (*.csv)"));
    QString error;
    // The order matters: a cancelled dialog must neither start an export nor raise the warning.
    if (!path.isEmpty() && !ExportCsv(path, error)) {
        QMessageBox::warning(this, QStringLiteral("导出CSV"), error);
    }
}
