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

// "AIN1：连续 9 个点在均值同一侧（漂移）", each channel once with its rules, after the socket it
// is of when there are several: "测试座 2 AIN1：超出3σ控制限，连续 6 个点持续上升或下降".
QString DriftWarningText(const std::vector<DriftWarning>& warnings) {
    QStringList lines;
    QString last;
    for (const DriftWarning& warning : warnings) { // by socket, then channel
        const QString where =
            (warning.socket.empty() ? QString() : T(texts::kDriftSocket).arg(Q(warning.socket))) +
            Q(stats::ChannelName(warning.channel));
        if (where == last) {
            lines.back() += QStringLiteral("，") + T(RuleWords(warning.rule));
        } else {
            lines << where + QStringLiteral("：") + T(RuleWords(warning.rule));
        }
        last = where;
    }
    return lines.join(QStringLiteral("；"));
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
    // The warning over the test view judges each socket on its own; the page shows the one
    // chosen, or all of them.
    std::vector<DriftWarning> warnings = m_statistics.Drifts(*m_plan);
    if (!Grid()) {
        for (DriftWarning& warning : warnings) {
            warning.socket.clear(); // one fixture: no socket to name
        }
    }
    m_driftWarning->SetFullText(DriftWarningText(warnings));
    m_driftWarning->setVisible(!warnings.empty());
    m_statsPage->Show(m_statistics.Report(*m_plan, offset, m_statsPage->ChosenSocket()));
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
