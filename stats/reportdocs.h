#pragma once

#include "stats/report.h"
#include "stats/reportwords.h"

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

// The figures as a text table on stdout, in English for the scripts that read it: one row per
// channel, then failures by step and the first-pass yield by hour (UTC).
void WriteStatsTable(std::ostream& out, const StatsReport& report, const ReportHeading& heading);

// A self-contained HTML page: the same figures, each channel's histogram and control chart as
// inline SVG, no script, no font or picture fetched; in the station's language unless English is
// asked for.
std::string StatsHtml(const StatsReport& report, const ReportHeading& heading,
                      ReportLanguage language = ReportLanguage::Chinese);

// A channel's row of figures as the reports print it, under `ReportWords::figureHeads`
// (channel, unit, limits, N, mean, stddev, min, max, Cp, Cpk, Pp, Ppk, failed, marginal, rules).
std::vector<std::string> FigureRow(const ChannelFigures& figures,
                                   const ReportWords& words = WordsOf(ReportLanguage::English));

// The texts both use.
std::string MarkClass(CapabilityMark mark); // "poor", "watch", "" otherwise
// "rule 2 at 31, 32; rule 1 at 40"
std::string RuleSummary(const ChannelFigures& figures,
                        const ReportWords& words = WordsOf(ReportLanguage::English));

} // namespace rtu::stats
