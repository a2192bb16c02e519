#pragma once

#include "stats/report.h"

#include <ostream>
#include <string>
#include <vector>

namespace rtu::stats {

// What the window was: the files or the source, the filters; shown at the top of both reports.
struct ReportHeading {
    std::string source;  // "results.csv, line2.csv"
    std::string filters; // "station L1, last 50 judged modules"
    std::string plan;    // the plan whose limits the figures take; empty: none
};

// The figures as a text table on stdout: one row per channel, then failures by step and the
// first-pass yield by hour (UTC).
void WriteStatsTable(std::ostream& out, const StatsReport& report, const ReportHeading& heading);

// A self-contained HTML page: the same figures, each channel's histogram and control chart as
// inline SVG, no script, no font or picture fetched.
std::string StatsHtml(const StatsReport& report, const ReportHeading& heading);

// A channel's row of figures as both reports print it (channel, unit, limits, N, mean, stddev,
// min, max, Cp, Cpk, Pp, Ppk, marginal, rules); `whole`: Pp and Ppk apply.
std::vector<std::string> FigureRow(const ChannelFigures& figures, bool whole);

// The texts both use.
std::string CpkClass(double cpk); // "poor" below 1.0, "watch" below 1.33, "" otherwise
std::string RuleSummary(const ChannelFigures& figures); // "rule 2 at 31, 32; rule 1 at 40"

} // namespace rtu::stats
