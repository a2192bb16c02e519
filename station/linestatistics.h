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

// A control-chart rule that fires at a channel's latest module in a socket: a warning for the
// line's engineer, never a verdict.
struct DriftWarning {
    std::string socket; // its name; empty at a station of one socket
    int channel = 0;    // 0..7: AIN0..AIN7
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

    // The rules that fire at each socket's latest module, each socket judged on its own: a
    // fixture is a process of its own, and mixing a noisy socket with steady ones would raise a
    // false alternation, or hide one socket's drift behind another's module. By socket, channel,
    // rule.
    std::vector<DriftWarning> Drifts(const check::CheckPlan& plan) const;

private:
    using Window = std::deque<check::ResultRecord>; // the last `m_window` judged, oldest first
    void AddTo(Window& window, const check::ResultRecord& record) const;

    std::size_t m_window;
    Window m_records;
    std::map<std::string, Window> m_bySocket;
};

// The rules that fire at each channel's latest point of one report, by channel then rule,
// named as of `socket`.
std::vector<DriftWarning> DriftWarnings(const stats::StatsReport& report,
                                        const std::string& socket = {});

} // namespace rtu::station
