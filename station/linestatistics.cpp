/*
 * Keeps the last judged records twice, over all sockets and by socket, and builds a report from
 * either window when asked. Drifts runs that report for each socket in turn and keeps just the
 * chart rules that fire at a channel's latest value.
 */
#include "station/linestatistics.h"

#include <set>

namespace rtu::station {

void LineStatistics::Add(const check::ResultRecord& record) {
    if (record.verdict != check::CheckVerdict::Pass &&
        record.verdict != check::CheckVerdict::Fail) {
        return;
    }
    // The two windows are trimmed apart: a busy socket can push a quiet one's records out of the
    // common window, while the quiet socket's own window still holds them.
    AddTo(m_records, record);
    AddTo(m_bySocket[record.socket], record);
}

void LineStatistics::AddTo(Window& window, const check::ResultRecord& record) const {
    window.push_back(record);
    while (window.size() > m_window) {
        window.pop_front();
    }
}

stats::StatsReport LineStatistics::Report(const check::CheckPlan& plan,
                                          std::chrono::seconds hourOffset,
                                          const std::optional<std::string>& socket) const {
    // Stands in for a socket with no records yet, so that its report comes out of no records
    // rather than of every socket's.
    static const Window none;
    const Window* window = &m_records;
    if (socket) {
        const auto found = m_bySocket.find(*socket);
        window = found != m_bySocket.end() ? &found->second : &none;
    }
    const std::vector<check::ResultRecord> records(window->begin(), window->end());
    stats::Selection selection;
    // The window was cut before the plan is looked at: of 20 records held, 5 judged by another
    // plan leave at most 15 for the figures.
    selection.planSha256 = plan.sha256;
    selection.lastModules = m_window;
    return stats::BuildReport(records, selection, &plan, stats::kDefaultBaseline, hourOffset);
}

std::vector<DriftWarning> LineStatistics::Drifts(const check::CheckPlan& plan) const {
    std::vector<DriftWarning> warnings;
    for (const auto& [socket, window] : m_bySocket) {
        // The hours are not used here: any offset will do.
        const std::vector<DriftWarning> found =
            DriftWarnings(Report(plan, std::chrono::seconds(0), socket), socket);
        warnings.insert(warnings.end(), found.begin(), found.end());
    }
    return warnings;
}

std::vector<DriftWarning> DriftWarnings(const stats::StatsReport& report,
                                        const std::string& socket) {
    std::vector<DriftWarning> warnings;
    for (const stats::ChannelFigures& figures : report.channels) {
        if (figures.values.empty() || figures.channel < 0) {
            continue; // an operator's reading: on the page, not in the drift warning
        }
        // The check for empty values above also keeps this subtraction from wrapping round. With
        // 20 values the latest is 19, so a flag at 12 raises nothing, and two flags of one rule at
        // 19 raise one warning.
        const std::size_t latest = figures.values.size() - 1;
        std::set<stats::ChartRule> rules; // a rule once, whichever runs fire
        for (const stats::RuleFlag& flag : figures.chart.flags) {
            if (flag.index == latest) {
                rules.insert(flag.rule);
            }
        }
        for (const stats::ChartRule rule : rules) {
            warnings.push_back({socket, figures.channel, rule});
        }
    }
    return warnings;
}

} // namespace rtu::station
