/*
 * Turns the line's figures and a serial's records into tables of ready-made text, which CsvOf
 * writes out as a download. Each builder gathers or picks its rows, formats the cells with the
 * same helpers as the station's page and report, and hands them to Add, which keeps the style
 * classes in step with the cells. The functions hold no state and only read what they are given.
 */
#include "lineview/tables.h"

#include "check/recordlayout.h"
#include "station/daytally.h"
#include "stats/figuretext.h"
#include "stats/reportdocs.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace rtu::lineview {

namespace {

// No value for an empty whole, so a station or hour without modules is not shown as 0 %.
std::optional<double> Share(long part, long whole) {
    return whole > 0 ? std::optional<double>(static_cast<double>(part) / static_cast<double>(whole))
                     : std::nullopt;
}

std::string Two(int hour) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:00", hour);
    return text;
}

// An absent value gives an empty cell, which keeps a missing limit apart from a limit of 0.
std::string Number(const std::optional<double>& value) {
    return value ? stats::Significant(*value) : "";
}

// Keeps one class per cell: a shorter list is filled up with empty classes, as SerialTable relies
// on with 6 classes for 10 cells. The resize must come before the row is moved away, since it
// reads the row's size.
void Add(Table& table, std::vector<std::string> row, std::vector<std::string> classes = {}) {
    classes.resize(row.size());
    table.rows.push_back(std::move(row));
    table.classes.push_back(std::move(classes));
}

} // namespace

Table TilesTable(const LineFigures& figures) {
    Table table{
        {"工位", "今日已测", "今日合格", "直通率", "最终良率", "近一小时", "最新记录", "状态"},
        {},
        {}};
    for (const StationTile& tile : figures.tiles) {
        Add(table,
            {tile.station, std::to_string(tile.tested), std::to_string(tile.passed),
             station::YieldText(Share(tile.passedFirst, tile.tested)),
             station::YieldText(Share(tile.passed, tile.tested)), std::to_string(tile.lastHour),
             tile.newest, tile.quiet ? "无新记录" : "在线"},
            {"", "", "", "", "", "", "", tile.quiet ? "quiet" : ""});
    }
    return table;
}

Table YieldTable(const LineFigures& figures, const std::string& station) {
    // Sums the stations hour by hour, and the map puts the hours in order. The yields are then
    // taken from the sums, not averaged: 9 of 10 and 15 of 20 first passes make 24 of 30, or 80 %,
    // where the mean of 90 % and 75 % would be 82.5 %. Hours without a row are left out.
    std::map<int, HourRow> hours;
    for (const HourRow& row : figures.hours) {
        if (station.empty() || row.station == station) {
            HourRow& sum = hours[row.hour];
            sum.hour = row.hour;
            sum.tested += row.tested;
            sum.passedFirst += row.passedFirst;
            sum.passed += row.passed;
        }
    }
    Table table{{"小时", "已测", "一次通过", "合格", "直通率", "最终良率"}, {}, {}};
    for (const auto& [hour, row] : hours) {
        Add(table,
            {Two(hour), std::to_string(row.tested), std::to_string(row.passedFirst),
             std::to_string(row.passed), station::YieldText(Share(row.passedFirst, row.tested)),
             station::YieldText(Share(row.passed, row.tested))});
    }
    return table;
}

Table ParetoTable(const LineFigures& figures, const std::string& station) {
    std::map<std::string, long> counts;
    long failures = 0;
    for (const FailureRow& row : figures.failures) {
        if (station.empty() || row.station == station) {
            counts[row.step] += row.count;
            failures += row.count;
        }
    }
    // The map hands the steps over by name, and the stable sort keeps that order among equal
    // counts. With A 2, B 5 and C 2 the rows are B, A, C, and the running share goes 5/9, 7/9,
    // 9/9. Without matching failures there are no rows, so nothing is divided by zero.
    std::vector<std::pair<std::string, long>> rows(counts.begin(), counts.end());
    // Most first; equal counts by name, as the statistics report orders them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    Table table{{"失败步骤", "失败次数", "占比", "累计占比"}, {}, {}};
    long sum = 0;
    for (const auto& [step, count] : rows) {
        sum += count;
        // The step in the station's words, as its 统计 page and the report name it.
        Add(table, {step.empty() ? "-" : stats::StepName(step, stats::ReportLanguage::Chinese),
                    std::to_string(count),
                    stats::Percent(static_cast<double>(count) / static_cast<double>(failures)),
                    stats::Percent(static_cast<double>(sum) / static_cast<double>(failures))});
    }
    return table;
}

// The pointer leads into `figures` and is good only as long as they are.
const StationCapability* CapabilityOfStation(const LineFigures& figures,
                                             const std::string& station) {
    for (const StationCapability& capability : figures.capability) {
        if (capability.station == station) {
            return &capability;
        }
    }
    return nullptr;
}

// Looks for one station by its exact name; without a match the table has its head and no rows.
Table CapabilityTable(const LineFigures& figures, const std::string& station) {
    // The station's words and columns, as its 统计 page and the HTML report have them.
    const stats::ReportWords& words = stats::WordsOf(stats::ReportLanguage::Chinese);
    Table table{{std::begin(words.figureHeads), std::end(words.figureHeads)}, {}, {}};
    const StationCapability* capability = CapabilityOfStation(figures, station);
    if (capability == nullptr) {
        return table;
    }
    const stats::StatsReport& report = capability->report;
    // These count from 0 in the order of figureHeads and FigureRow; a column added or moved there
    // must be followed here, or the colour lands on the wrong cell.
    constexpr std::size_t kCpk = 9, kPpk = 11, kFailed = 12; // the columns coloured alike
    for (const stats::ChannelFigures& f : report.channels) {
        std::vector<std::string> classes(table.head.size());
        // Cpk and Ppk by the worse of the two, made worse by failures, as the station marks them.
        const std::string mark = stats::MarkClass(f.judgement.mark);
        classes[kCpk] = mark;
        classes[kPpk] = mark;
        if (f.failures > 0) {
            classes[kFailed] = mark;
        }
        Add(table, stats::FigureRow(f, words), classes);
    }
    return table;
}

Table SerialTable(const std::vector<SerialRecord>& records) {
    Table table{{"时间", "工位", "测试座", "操作员", "次数", "结果", "首个失败步骤", "临界", "计划",
                 "记录号"},
                {},
                {}};
    for (const SerialRecord& r : records) {
        // Any verdict other than PASS is marked as a failure, not only FAIL.
        Add(table,
            {r.time, r.station, r.socket, r.operatorId, r.attempt, r.verdict, r.firstFailure,
             r.marginal, r.plan, r.recordId},
            {"", "", "", "", "", r.verdict == "PASS" ? "pass" : "fail"});
    }
    return table;
}

Table SerialStepsTable(const SerialRecord& record) {
    Table table{{"序号", "步骤", "期望", "测得", "下限", "上限", "单位", "结果"}, {}, {}};
    for (const SerialStep& s : record.steps) {
        // A measured text goes before the measured number, so a step whose result is not a number
        // still shows it. Here only FAIL is marked.
        Add(table,
            {std::to_string(s.position), s.name, s.expected,
             s.measuredText.empty() ? Number(s.measured) : s.measuredText, Number(s.lowLimit),
             Number(s.highLimit), s.unit, s.verdict},
            {"", "", "", "", "", "", "", s.verdict == "FAIL" ? "fail" : ""});
    }
    return table;
}

std::string CsvOf(const Table& table) {
    std::string csv = "\xEF\xBB\xBF";
    csv += check::CsvLine(table.head);
    // Only the texts are written; the classes are for the page.
    for (const auto& row : table.rows) {
        csv += check::CsvLine(row);
    }
    return csv;
}

} // namespace rtu::lineview
