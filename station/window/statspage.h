#pragma once

#include "stats/report.h"

#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QCustomPlot;
class QGridLayout;
class QLabel;
class QTableWidget;

namespace rtu::station {

// The columns of the page's table of figures, one row per channel.
enum FigureColumn {
    FigureChannel,
    FigureCount,
    FigureMean,
    FigureDeviation,
    FigureMin,
    FigureMax,
    FigureCp,
    FigureCpk,
    FigurePp,
    FigurePpk,
    FigureFailed,
    FigureMarginal,
};

// The "统计" page: per analog channel of the plan a control chart and a histogram with the
// limits and the marginal band, the table of figures (Cpk and Ppk coloured by the worse of the
// two and by the failures: under 1.33 amber, under 1.0 red), the
// failures by step and the first-pass yield by hour. It takes the figures as they come and draws
// only while it is shown, so that a module finished behind the test view costs no drawing.
class StatsPage : public QWidget {
    Q_OBJECT

public:
    explicit StatsPage(QWidget* parent = nullptr);

    void Show(stats::StatsReport report);

    // The sockets to choose from besides all of them ("全部"); the choice is hidden with fewer
    // than two. The figures shown are the caller's: it is told when the choice changes.
    void OfferSockets(const std::vector<std::string>& names);
    // The socket chosen; none: all of them.
    std::optional<std::string> ChosenSocket() const;

    // For the tests and the screenshots.
    QTableWidget* FiguresTable() const { return m_figures; }
    QLabel* FigureNotes() const { return m_figureNotes; }
    QComboBox* SocketChoice() const { return m_socket; }
    QTableWidget* ParetoTable() const { return m_pareto; }
    QTableWidget* YieldTable() const { return m_yield; }
    QCustomPlot* ChartPlot(int row) const;
    QCustomPlot* HistogramPlot(int row) const;
    bool Stale() const { return m_stale; }

signals:
    void socketChosen();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Redraw();
    void FillFigures();
    void FillPareto();
    void FillYield();
    void DrawChannels();

    stats::StatsReport m_report;
    bool m_stale = true;
    QLabel* m_heading = nullptr;
    QComboBox* m_socket = nullptr;
    QWidget* m_socketRow = nullptr;
    QTableWidget* m_figures = nullptr;
    QLabel* m_figureNotes = nullptr;
    QTableWidget* m_pareto = nullptr;
    QTableWidget* m_yield = nullptr;
    QGridLayout* m_plots = nullptr;
    std::vector<QCustomPlot*> m_charts;
    std::vector<QCustomPlot*> m_histograms;
    std::set<QCustomPlot*> m_unplotted; // drawn with the latest figures, not rendered yet
};

} // namespace rtu::station
