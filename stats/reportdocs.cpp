#include "stats/reportdocs.h"

#include "check/textcolumns.h"
#include "stats/figuretext.h"
#include "stats/svgcharts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace rtu::stats {

namespace {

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

std::string LimitsText(const ChannelFigures& figures) {
    if (!figures.limits) {
        return "-";
    }
    std::string text =
        Significant(figures.limits->low) + " .. " + Significant(figures.limits->high);
    if (figures.limits->marginalPercent > 0.0) {
        text += " (marginal " + Significant(figures.limits->marginalPercent) + " %)";
    }
    return text;
}

} // namespace

std::vector<std::string> FigureRow(const ChannelFigures& f, bool whole) {
    const Summary& s = f.summary;
    return {ChannelName(f.channel),
            Unit(f).empty() ? "-" : Unit(f),
            LimitsText(f),
            std::to_string(s.count),
            Significant(s.mean, 7),
            Significant(s.deviation, 4),
            Significant(s.min, 7),
            Significant(s.max, 7),
            Fixed(f.capability.cp, 2),
            Fixed(f.capability.cpk, 2),
            whole ? Fixed(f.performance.cp, 2) : "-",
            whole ? Fixed(f.performance.cpk, 2) : "-",
            Percent(f.marginalShare),
            RuleSummary(f)};
}

namespace {

const std::array<std::string, 14> kFigureHeads{"CHANNEL", "UNIT", "LIMITS",   "N",    "MEAN",
                                               "STDDEV",  "MIN",  "MAX",      "CP",   "CPK",
                                               "PP",      "PPK",  "MARGINAL", "RULES"};

std::string YieldText(const HourYield& hour) {
    return Percent(static_cast<double>(hour.passedFirst) / static_cast<double>(hour.tested)) +
           " (" + std::to_string(hour.passedFirst) + "/" + std::to_string(hour.tested) + ")";
}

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
            if (c + 1 < row.size()) {
                out << std::string(width[c] - check::ColumnsOf(row[c]) + 2, ' ');
            }
        }
        out << '\n';
    }
}

std::string Window(const StatsReport& report) {
    if (report.modules == 0) {
        return "no judged modules";
    }
    return std::to_string(report.modules) + " judged modules (" + std::to_string(report.failed) +
           " failed), " + TimeText(report.first) + " to " + TimeText(report.last) + " UTC" +
           (report.wholePopulation ? ", the whole population" : "");
}

} // namespace

std::string CpkClass(double cpk) {
    if (!std::isfinite(cpk)) {
        return "";
    }
    return cpk < kCpkPoor ? "poor" : (cpk < kCpkWatch ? "watch" : "");
}

std::string RuleSummary(const ChannelFigures& figures) {
    std::map<ChartRule, std::vector<std::size_t>> byRule;
    for (const RuleFlag& flag : figures.chart.flags) {
        byRule[flag.rule].push_back(flag.index + 1);
    }
    std::string text;
    for (const auto& [rule, points] : byRule) {
        text += (text.empty() ? "" : "; ") + std::string("rule ") +
                std::to_string(static_cast<int>(rule)) + " at ";
        constexpr std::size_t kShown = 4;
        for (std::size_t i = 0; i < points.size() && i < kShown; ++i) {
            text += (i ? ", " : "") + std::to_string(points[i]);
        }
        if (points.size() > kShown) {
            text += " (+" + std::to_string(points.size() - kShown) + ")";
        }
    }
    return text.empty() ? "-" : text;
}

void WriteStatsTable(std::ostream& out, const StatsReport& report, const ReportHeading& heading) {
    out << "source: " << heading.source << '\n';
    if (!heading.filters.empty()) {
        out << "window: " << heading.filters << '\n';
    }
    if (!heading.plan.empty()) {
        out << "limits: " << heading.plan << '\n';
    }
    out << Window(report) << "\n\n";
    std::vector<std::vector<std::string>> rows{{kFigureHeads.begin(), kFigureHeads.end()}};
    for (const ChannelFigures& f : report.channels) {
        rows.push_back(FigureRow(f, report.wholePopulation));
    }
    WriteColumns(out, rows);
    out << "\nfailures by step\n";
    std::vector<std::vector<std::string>> pareto{{"STEP", "FAILURES", "CUMULATIVE"}};
    for (const ParetoRow& row : report.pareto) {
        pareto.push_back({row.step.empty() ? "-" : row.step, std::to_string(row.count),
                          Percent(row.cumulativeShare)});
    }
    WriteColumns(out, pareto);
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

std::string StatsHtml(const StatsReport& report, const ReportHeading& heading) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>KTW5093 measurement statistics</title>\n<style>\n"
        "body { font-family: sans-serif; margin: 24px; color: #222; }\n"
        "table { border-collapse: collapse; margin: 8px 0 16px; }\n"
        "th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: right; }\n"
        "th { background: #eee; } td.name { text-align: left; }\n"
        "td.watch { background: #ffe082; } td.poor { background: #ef9a9a; }\n"
        ".charts { display: flex; flex-wrap: wrap; gap: 12px; page-break-inside: avoid; }\n"
        "@media print { body { margin: 0; } }\n</style>\n</head>\n<body>\n"
        "<h1>KTW5093 measurement statistics</h1>\n<p>Source: " +
        HtmlEscaped(heading.source) + "<br>\n";
    if (!heading.filters.empty()) {
        html += "Window: " + HtmlEscaped(heading.filters) + "<br>\n";
    }
    if (!heading.plan.empty()) {
        html += "Limits: " + HtmlEscaped(heading.plan) + "<br>\n";
    }
    html += HtmlEscaped(Window(report)) + "</p>\n<h2>Figures</h2>\n<table>\n<tr>";
    for (const std::string& head : kFigureHeads) {
        html += "<th>" + HtmlEscaped(head) + "</th>";
    }
    html += "</tr>\n";
    for (const ChannelFigures& f : report.channels) {
        const std::vector<std::string> row = FigureRow(f, report.wholePopulation);
        html += "<tr>";
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::string cls = c == 0 || c == 2 || c + 1 == row.size() ? "name" : "";
            if (c == 9) {
                cls = CpkClass(f.capability.cpk);
            } else if (c == 11 && report.wholePopulation) {
                cls = CpkClass(f.performance.cpk);
            }
            html += "<td" + (cls.empty() ? std::string() : " class=\"" + cls + "\"") + ">" +
                    HtmlEscaped(row[c]) + "</td>";
        }
        html += "</tr>\n";
    }
    html += "</table>\n<p>Cpk below 1.33 amber, below 1.0 red. Rules: 1 " +
            HtmlEscaped(RuleText(ChartRule::BeyondLimits)) + "; 2 " +
            HtmlEscaped(RuleText(ChartRule::OneSide)) + "; 3 " +
            HtmlEscaped(RuleText(ChartRule::Trend)) + "; 4 " +
            HtmlEscaped(RuleText(ChartRule::Alternating)) + ".</p>\n";
    for (const ChannelFigures& f : report.channels) {
        html += "<h2>" + ChannelName(f.channel) +
                (Unit(f).empty() ? "" : " (" + HtmlEscaped(Unit(f)) + ")") +
                "</h2>\n<div class=\"charts\">\n<figure>" + HistogramSvg(f) +
                "<figcaption>Histogram: limits red, marginal band amber, mean blue "
                "dashed</figcaption></figure>\n<figure>" +
                ControlChartSvg(f) +
                "<figcaption>Individuals chart: centre green, 3 sigma red dashed, flagged points "
                "red; baseline the first " +
                std::to_string(f.chart.baseline) + " points</figcaption></figure>\n</div>\n";
    }
    html += "<h2>Failures by step</h2>\n";
    if (report.pareto.empty()) {
        html += "<p>No failures.</p>\n";
    } else {
        std::vector<Bar> bars;
        for (const ParetoRow& row : report.pareto) {
            bars.push_back(
                {row.step.empty() ? "-" : row.step, static_cast<double>(row.count),
                 std::to_string(row.count) + " (" + Percent(row.cumulativeShare) + " cumulative)"});
        }
        html += BarsSvg(bars, bars.front().value);
    }
    html += "<h2>First-pass yield by hour (UTC)</h2>\n";
    std::vector<Bar> hours;
    for (const HourYield& hour : report.yield) {
        hours.push_back({TimeText(hour.hour),
                         static_cast<double>(hour.passedFirst) / static_cast<double>(hour.tested),
                         YieldText(hour)});
    }
    html += hours.empty() ? "<p>No modules.</p>\n" : BarsSvg(hours, 1.0);
    return html + "</body>\n</html>\n";
}

} // namespace rtu::stats
