/*
 * Renders a finished StatsReport in two forms: an aligned plain text table and one HTML page with
 * inline charts. Both take a channel's cells from FigureRow, and the window line and the notes
 * from shared helpers, so the two agree on the figures. The text goes to the stream in fixed
 * English with padded columns, while the page is built up as one string in the language asked for,
 * its cells coloured by each channel's judgement. Apart from the hourly yield shares, the figures
 * arrive ready made, and the report is not changed.
 */
#include "stats/reportdocs.h"

#include "check/textcolumns.h"
#include "stats/figuretext.h"
#include "stats/reportwords.h"
#include "stats/svgcharts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace rtu::stats {

namespace {

// Prints the time as it stands, with no zone conversion, and drops the seconds: 14:05:59 gives
// 14:05.
std::string TimeText(std::chrono::sys_seconds time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()));
    return text;
}

std::string Unit(const ChannelFigures& figures) {
    return figures.limits && !figures.limits->unit.empty() ? figures.limits->unit : "";
}

std::string LimitsText(const ChannelFigures& figures, const ReportWords& words) {
    if (!figures.limits) {
        return "-";
    }
    std::string text =
        Significant(figures.limits->low) + " .. " + Significant(figures.limits->high);
    // The marginal part is added only above zero percent, the same condition under which
    // MarginalEdgesOf has a band.
    if (figures.limits->marginalPercent > 0.0) {
        text += " (" + Filled(words.marginal, {Significant(figures.limits->marginalPercent)}) + ")";
    }
    return text;
}

// Without limits the failure count stays zero because nothing was judged; "-" keeps that apart
// from a channel whose readings all passed.
std::string FailedText(const ChannelFigures& f) {
    return f.limits ? std::to_string(f.failures) + " (" + Percent(f.failureShare) + ")" : "-";
}

// Positions in the row FigureRow returns, counted from 0; FailedColumn follows PpkColumn as 12.
// StatsHtml picks alignment and colour by them, so moving or inserting a cell means changing these
// and figureHeads with it.
enum FigureColumn { ChannelColumn, LimitsColumn = 2, CpkColumn = 9, PpkColumn = 11, FailedColumn };

} // namespace

// The columns of a channel's row, shared by the text table and the pages. Pp and Ppk take the
// window's standard deviation, whatever the window.
std::vector<std::string> FigureRow(const ChannelFigures& f, const ReportWords& words) {
    const Summary& s = f.summary;
    // performance is a Capability too, so its cp and cpk fill the Pp and Ppk cells. The rule
    // summary must stay last: StatsHtml finds it by its place at the row's end.
    return {f.name,
            Unit(f).empty() ? "-" : Unit(f),
            LimitsText(f, words),
            std::to_string(s.count),
            Significant(s.mean, 7),
            Significant(s.deviation, 4),
            Significant(s.min, 7),
            Significant(s.max, 7),
            Fixed(f.capability.cp, 2),
            Fixed(f.capability.cpk, 2),
            Fixed(f.performance.cp, 2),
            Fixed(f.performance.cpk, 2),
            FailedText(f),
            Percent(f.marginalShare),
            RuleSummary(f, words)};
}

namespace {

// Divides by tested, which YieldOf makes at least 1 for each hour it returns. Nine of twelve gives
// "75.0 % (9/12)".
std::string YieldText(const HourYield& hour) {
    return Percent(static_cast<double>(hour.passedFirst) / static_cast<double>(hour.tested)) +
           " (" + std::to_string(hour.passedFirst) + "/" + std::to_string(hour.tested) + ")";
}

// Two passes: the first finds the widest cell of each column, the second pads to it. Widths come
// from ColumnsOf rather than the byte length, because a character of several bytes would otherwise
// upset the alignment.
void WriteColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        width.resize(std::max(width.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) {
            width[c] = std::max(width[c], check::ColumnsOf(row[c]));
        }
    }
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            out << row[c];
            // The last cell of a row gets no padding, so none trails at the line's end. In a
            // column 6 wide, a cell of 4 is followed by 4 spaces.
            if (c + 1 < row.size()) {
                out << std::string(width[c] - check::ColumnsOf(row[c]) + 2, ' ');
            }
        }
        out << '\n';
    }
}

std::string Window(const StatsReport& report, const ReportWords& words) {
    // With no modules, first and last were left at the epoch, so no dates may be printed.
    if (report.modules == 0) {
        return words.noJudged;
    }
    return Filled(words.judged, {std::to_string(report.modules), std::to_string(report.failed),
                                 TimeText(report.first), TimeText(report.last)}) +
           (report.wholePopulation ? words.wholePopulation : "");
}

// Why channels are coloured though their Cpk and Ppk look good.
std::vector<std::string> MarkedByFailures(const StatsReport& report, const ReportWords& words) {
    std::vector<std::string> notes;
    for (const ChannelFigures& f : report.channels) {
        if (f.judgement.byFailures) {
            notes.push_back(
                Filled(words.markedByFailures, {ChannelName(f.channel), std::to_string(f.failures),
                                                Percent(f.failureShare)}));
        }
    }
    return notes;
}

} // namespace

// The words double as CSS class names in StatsHtml's style block, so a change here needs one
// there. An empty result leaves the cell plain.
std::string MarkClass(CapabilityMark mark) {
    return mark == CapabilityMark::Poor ? "poor" : (mark == CapabilityMark::Watch ? "watch" : "");
}

std::string RuleSummary(const ChannelFigures& figures, const ReportWords& words) {
    // The map groups the flags and orders them by rule value; points are numbered from 1, so index
    // 30 prints as 31.
    std::map<ChartRule, std::vector<std::size_t>> byRule;
    for (const RuleFlag& flag : figures.chart.flags) {
        byRule[flag.rule].push_back(flag.index + 1);
    }
    std::string text;
    for (const auto& [rule, points] : byRule) {
        constexpr std::size_t kShown = 4;
        std::string at;
        // At most four points are listed: points 3 to 8 give "3, 4, 5, 6 (+2)".
        for (std::size_t i = 0; i < points.size() && i < kShown; ++i) {
            at += (i ? ", " : "") + std::to_string(points[i]);
        }
        if (points.size() > kShown) {
            at += " (+" + std::to_string(points.size() - kShown) + ")";
        }
        text += (text.empty() ? "" : "; ") +
                Filled(words.rulePoints, {std::to_string(static_cast<int>(rule)), at});
    }
    return text.empty() ? "-" : text;
}

void WriteStatsTable(std::ostream& out, const StatsReport& report, const ReportHeading& heading) {
    const ReportWords& words = WordsOf(ReportLanguage::English);
    out << "source: " << heading.source << '\n';
    if (!heading.filters.empty()) {
        out << "window: " << heading.filters << '\n';
    }
    if (!heading.plan.empty()) {
        out << "limits: " << heading.plan << '\n';
    }
    out << Window(report, words) << "\n\n";
    // The headings go in as the first row, so they count in the column widths too.
    std::vector<std::vector<std::string>> rows{
        {std::begin(words.figureHeads), std::end(words.figureHeads)}};
    for (const ChannelFigures& f : report.channels) {
        rows.push_back(FigureRow(f, words));
    }
    WriteColumns(out, rows);
    for (const std::string& note : MarkedByFailures(report, words)) {
        out << note << '\n';
    }
    out << "\nfailures by step\n";
    std::vector<std::vector<std::string>> pareto{{"STEP", "FAILURES", "CUMULATIVE"}};
    for (const ParetoRow& row : report.pareto) {
        // A failure recorded without a step name still gets a row; "-" keeps its first column from
        // looking blank.
        pareto.push_back({row.step.empty() ? "-" : row.step, std::to_string(row.count),
                          Percent(row.cumulativeShare)});
    }
    WriteColumns(out, pareto);
    // The heading is fixed text: it holds when BuildReport was called with an hourOffset of zero,
    // because the hours are printed here as they were cut.
    out << "\nfirst-pass yield by hour (UTC)\n";
    std::vector<std::vector<std::string>> yield{{"HOUR", "FIRST-PASS YIELD"}};
    for (const HourYield& hour : report.yield) {
        yield.push_back({TimeText(hour.hour), YieldText(hour)});
    }
    WriteColumns(out, yield);
    out << "\nrules: 1 " << RuleText(ChartRule::BeyondLimits) << "; 2 "
        << RuleText(ChartRule::OneSide) << "; 3 " << RuleText(ChartRule::Trend) << "; 4 "
        << RuleText(ChartRule::Alternating) << '\n';
}

std::string StatsHtml(const StatsReport& report, const ReportHeading& heading,
                      ReportLanguage language) {
    const ReportWords& words = WordsOf(language);
    std::string html = std::string("<!DOCTYPE html>\n<html lang=\"") + words.htmlLang +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + words.title +
                       "</title>\n<style>\n"
                       "body { font-family: sans-serif; margin: 24px; color: #222; }\n"
                       "table { border-collapse: collapse; margin: 8px 0 16px; }\n"
                       "th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: right; }\n"
                       "th { background: #eee; } td { white-space: nowrap; }\n"
                       "td.name { text-align: left; white-space: normal; }\n"
                       "td.watch { background: #ffe082; } td.poor { background: #ef9a9a; }\n"
                       ".charts { display: flex; flex-wrap: wrap; gap: 12px; "
                       "page-break-inside: avoid; }\n"
                       "@media print { body { margin: 0; } }\n</style>\n</head>\n<body>\n<h1>" +
                       words.title + "</h1>\n<p>" + words.source + HtmlEscaped(heading.source) +
                       "<br>\n";
    if (!heading.filters.empty()) {
        html += std::string(words.window) + HtmlEscaped(heading.filters) + "<br>\n";
    }
    if (!heading.plan.empty()) {
        html += std::string(words.limits) + HtmlEscaped(heading.plan) + "<br>\n";
    }
    html +=
        HtmlEscaped(Window(report, words)) + "</p>\n<h2>" + words.figures + "</h2>\n<table>\n<tr>";
    for (const char* head : words.figureHeads) {
        html += "<th>" + HtmlEscaped(head) + "</th>";
    }
    html += "</tr>\n";
    for (const ChannelFigures& f : report.channels) {
        const std::vector<std::string> row = FigureRow(f, words);
        // Cpk and Ppk coloured alike, by the worse of the two and the failures.
        const std::string mark = MarkClass(f.judgement.mark);
        html += "<tr>";
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Name, limits and the rule summary in the last cell hold text, so they are
            // left-aligned and may wrap; the other cells are right-aligned without wrapping.
            std::string cls =
                c == ChannelColumn || c == LimitsColumn || c + 1 == row.size() ? "name" : "";
            // The failed cell is coloured only when there are failures, so a poor Cpk alone does
            // not mark a count of zero.
            if (c == CpkColumn || c == PpkColumn || (c == FailedColumn && f.failures > 0)) {
                cls = mark;
            }
            html += "<td" + (cls.empty() ? std::string() : " class=\"" + cls + "\"") + ">" +
                    HtmlEscaped(row[c]) + "</td>";
        }
        html += "</tr>\n";
    }
    html += "</table>\n";
    for (const std::string& note : MarkedByFailures(report, words)) {
        html += "<p>" + HtmlEscaped(note) + "</p>\n";
    }
    html += "<p>" + HtmlEscaped(words.legend) + " " + HtmlEscaped(words.rulesHead);
    for (int rule = 1; rule <= 4; ++rule) {
        // Rules are numbered from 1, as RuleSummary prints them, but the array from 0.
        html += (rule == 1 ? " " : "; ") + std::to_string(rule) + " " +
                HtmlEscaped(words.rules[rule - 1]);
    }
    html += "</p>\n";
    for (const ChannelFigures& f : report.channels) {
        html += "<h2>" + f.name +
                (Unit(f).empty() ? "" : " (" + HtmlEscaped(Unit(f)) + ")") +
                "</h2>\n<div class=\"charts\">\n<figure>" + HistogramSvg(f) + "<figcaption>" +
                HtmlEscaped(words.histogramCaption) + "</figcaption></figure>\n<figure>" +
                ControlChartSvg(f) + "<figcaption>" +
                HtmlEscaped(Filled(words.chartCaption, {std::to_string(f.chart.baseline)})) +
                "</figcaption></figure>\n</div>\n";
    }
    html += std::string("<h2>") + words.pareto + "</h2>\n";
    if (report.pareto.empty()) {
        html += std::string("<p>") + words.noFailures + "</p>\n";
    } else {
        std::vector<Bar> bars;
        for (const ParetoRow& row : report.pareto) {
            bars.push_back({row.step.empty() ? "-" : StepName(row.step, language),
                            static_cast<double>(row.count),
                            std::to_string(row.count) + " (" + Percent(row.cumulativeShare) + " " +
                                words.cumulative + ")"});
        }
        // ParetoOf sorts most first, so the front bar holds the highest count, passed on as the
        // scale; this branch guarantees that it exists.
        html += BarsSvg(bars, bars.front().value);
    }
    html += std::string("<h2>") + words.yield + "</h2>\n";
    std::vector<Bar> hours;
    for (const HourYield& hour : report.yield) {
        hours.push_back({TimeText(hour.hour),
                         static_cast<double>(hour.passedFirst) / static_cast<double>(hour.tested),
                         YieldText(hour)});
    }
    // Shares run from 0 to 1, so the scale is fixed at 1.0 rather than taken from the best hour,
    // as the failure bars do with their highest count.
    html += hours.empty() ? std::string("<p>") + words.noModules + "</p>\n" : BarsSvg(hours, 1.0);
    return html + "</body>\n</html>\n";
}

} // namespace rtu::stats
