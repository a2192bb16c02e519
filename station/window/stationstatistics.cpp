// The station's statistics on the screen: the "统计" page (of every socket or the one chosen)
// and the drift warning over the test view, recomputed after each kept record.
#include "station/window/qtext.h"
#include "station/window/stationtexts.h"
#include "station/window/stationwindow.h"
#include "stats/figuretext.h"

#include <QDateTime>
#include <QLabel>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace rtu::station {

namespace {

const char* RuleWords(stats::ChartRule rule) {
    switch (rule) {
    case stats::ChartRule::BeyondLimits:
        return texts::kRuleBeyondLimits;
    case stats::ChartRule::OneSide:
        return texts::kRuleOneSide;
    case stats::ChartRule::Trend:
        return texts::kRuleTrend;
    case stats::ChartRule::Alternating:
        return texts::kRuleAlternating;
    }
    return texts::kRuleBeyondLimits;
}

} // namespace

// "AIN1：连续 9 个点在均值同一侧（漂移）", one line per channel and rule.
QString DriftWarningText(const std::vector<DriftWarning>& warnings) {
    QStringList lines;
    for (const DriftWarning& warning : warnings) {
        lines << Q(stats::ChannelName(warning.channel)) + QStringLiteral("：") +
                     T(RuleWords(warning.rule));
    }
    return lines.join(QLatin1Char('\n'));
}

void StationWindow::CountInStatistics(const Settlement& settled) {
    if (!settled.disposition.keep || !settled.recordsError.empty()) {
        return; // only what the results file holds, as a restart would read it
    }
    m_statistics.Add(settled.record);
    ShowStatistics();
}

void StationWindow::ShowStatistics() {
    if (!m_plan) {
        m_driftWarning->hide();
        return;
    }
    const auto offset = std::chrono::seconds(QDateTime::currentDateTime().offsetFromUtc());
    stats::StatsReport report = m_statistics.Report(*m_plan, offset);
    const std::vector<DriftWarning> warnings = DriftWarnings(report);
    m_driftWarning->setText(DriftWarningText(warnings));
    m_driftWarning->setVisible(!warnings.empty());
    // The warning over the test view is the line's, of every socket; the page shows the chosen.
    if (const std::optional<std::string> socket = m_statsPage->ChosenSocket()) {
        report = m_statistics.Report(*m_plan, offset, socket);
    }
    m_statsPage->Show(std::move(report));
}

void StationWindow::ConnectStatistics() {
    std::vector<std::string> names;
    for (int socket = 0; socket < SocketCount(); ++socket) {
        names.push_back(Pane(socket).setup.name);
    }
    m_statsPage->OfferSockets(names);
    connect(m_statsPage, &StatsPage::socketChosen, this, &StationWindow::ShowStatistics);
}

} // namespace rtu::station
