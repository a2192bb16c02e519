#pragma once

#include "check/plan.h"
#include "check/resultsfile.h"
#include "stats/report.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rtu::station {

// A control-chart rule that fires at a channel's latest module: a warning for the line's
// engineer, never a verdict.
struct DriftWarning {
    int channel = 0; // 0..7: AIN0..AIN7
    stats::ChartRule rule = stats::ChartRule::BeyondLimits;
    bool operator==(const DriftWarning&) const = default;
};

// The station's figures over its last judged modules, of all sockets and of each: fed with the
// results file's records at start and every record kept after, recomputed on demand. Small (a
// few dozen records each), so that a recomputation after each module costs the GUI thread next
// to nothing.
class LineStatistics {
public:
    explicit LineStatistics(std::size_t window = stats::kDefaultLastModules) : m_window(window) {}

    // A record as written; those that judge nothing (a line fault, a stop) are left out.
    void Add(const check::ResultRecord& record);
    std::size_t Modules() const { return m_records.size(); }

    // The figures of the records judged by `plan` (its version), with its limits; hours cut
    // `hourOffset` from UTC (the station's time zone). Over the last modules of every socket, or
    // of `socket` alone (its own last `window`).
    stats::StatsReport Report(const check::CheckPlan& plan, std::chrono::seconds hourOffset,
                              const std::optional<std::string>& socket = std::nullopt) const;

private:
    using Window = std::deque<check::ResultRecord>; // the last `m_window` judged, oldest first
    void AddTo(Window& window, const check::ResultRecord& record) const;

    std::size_t m_window;
    Window m_records;
    std::map<std::string, Window> m_bySocket;
};

// The rules that fire at each channel's latest point, by channel then rule.
std::vector<DriftWarning> DriftWarnings(const stats::StatsReport& report);

} // namespace rtu::station
