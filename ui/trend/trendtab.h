#pragma once

#include "record/trendmodel.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QCPAbstractLegendItem;
class QCPGraph;
class QCPItemStraightLine;
class QCPLegend;
class QCustomPlot;
class QLabel;
class QMouseEvent;
class QPushButton;

// The trend page: the eight analog inputs as curves over time, drawn from a TrendModel that
// the window feeds. The plot holds only a render copy, reduced to the pixel columns shown.
class TrendTab : public QWidget {
    Q_OBJECT
public:
    // Items of the span selector, in order.
    enum Span { kOneMinute, kTenMinutes, kOneHour, kAll };

    explicit TrendTab(const rtu::TrendModel& model, QWidget* parent = nullptr);

    // The model has new samples: scroll to the newest and redraw, unless paused. While the page
    // is not shown the redraw waits until it is.
    void DataChanged();
    // The range selector's scale; the value axis shows it unless "auto" is ticked.
    void SetValueRange(double min, double max);

    void SetChannelVisible(int channel, bool visible);
    bool ChannelVisible(int channel) const;
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    // The time span on screen, in milliseconds since the epoch.
    std::pair<std::int64_t, std::int64_t> ShownSpanMs() const;
    // The values at the mouse pointer, as last shown.
    QString PointerText() const;

    // Reduces the model's samples to the plot's width and draws them now.
    void Redraw();

    bool ExportPng(const QString& path);
    // The samples shown (time span and visible channels); false with a sentence on failure.
    bool ExportCsv(const QString& path, QString& error);
    // Asks where to save an export; a test answers with its own function.
    using PathQuestion = std::function<QString(const QString& caption, const QString& filter)>;
    void SetPathQuestion(PathQuestion ask) { m_askPath = std::move(ask); }

    QComboBox* SpanBox = nullptr;
    QCheckBox* AutoBox = nullptr;
    QPushButton* PauseButton = nullptr;
    QPushButton* PngButton = nullptr;
    QPushButton* CsvButton = nullptr;
    QLabel* PointerLabel = nullptr;
    QCustomPlot* Plot = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SpanChanged();
    void TimeRangeChanged();
    void LegendClicked(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent* event);
    void PointerMoved(QMouseEvent* event);
    void PngClicked();
    void CsvClicked();
    void ApplyValueAxis();
    std::int64_t SpanMs() const;

    const rtu::TrendModel& m_model;
    std::array<QCPGraph*, rtu::kAnalogInputs> m_graphs{};
    QCPItemStraightLine* m_pointerLine = nullptr;
    PathQuestion m_askPath;
    double m_rangeMin = 0;
    double m_rangeMax = 20;
    bool m_paused = false;
    bool m_dirty = false;
    bool m_settingRange = false; // our own change of the time axis, not the operator's
    bool m_redrawQueued = false;
};
