/*
 * Turns the figures already read into what the page gets: JSON for the snapshot and a serial's
 * history, and SVG for the charts. Nothing here touches the database. The tables come from shared
 * table functions, and the yield and Pareto charts take their numbers from the same table rows, so
 * a chart and the table beside it agree. Tables are grouped by station, with the empty name
 * standing for the whole line.
 */
#include "lineview/pagedata.h"

#include "lineview/tables.h"
#include "station/daytally.h"
#include "stats/figuretext.h"
#include "stats/svgcharts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace rtu::lineview {

namespace {

using nlohmann::json;

// Head, rows and classes travel together, so the page can show any table the same way.
json TableJson(const Table& table) {
    return json{{"head", table.head}, {"rows", table.rows}, {"classes", table.classes}};
}

// No value when nothing was counted, which keeps 0 of 0 apart from a real 0 %: Share(45, 50) is
// 0.9, Share(0, 0) is empty.
std::optional<double> Share(long part, long whole) {
    return whole > 0 ? std::optional<double>(static_cast<double>(part) / static_cast<double>(whole))
                     : std::nullopt;
}

// Text that did not come from this program may hold bytes that are not UTF-8; the page gets
// them replaced rather than no page.
std::string Dump(const json& value) {
    // -1 writes the JSON on one line and false leaves non-ASCII characters as UTF-8. The library's
    // default handler would throw on an invalid byte.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

// Yield and Pareto tables are made for the whole line and for each tile's station; capability
// exists only by station, as each one has its own plan.
std::string SnapshotJson(const Snapshot& snapshot) {
    const LineFigures& figures = snapshot.figures;
    json tiles = json::array();
    for (const StationTile& tile : figures.tiles) {
        tiles.push_back(
            {{"station", tile.station},
             {"tested", tile.tested},
             {"passed", tile.passed},
             {"passedFirst", tile.passedFirst},
             {"firstPassYield", station::YieldText(Share(tile.passedFirst, tile.tested))},
             {"finalYield", station::YieldText(Share(tile.passed, tile.tested))},
             {"lastHour", tile.lastHour},
             {"newest", tile.newest},
             {"quiet", tile.quiet}});
    }
    json yield = json::object();
    json pareto = json::object();
    json capability = json::object();
    // The key "" is the whole line, the same convention as the empty `station` of the chart
    // functions.
    yield[""] = TableJson(YieldTable(figures, ""));
    pareto[""] = TableJson(ParetoTable(figures, ""));
    for (const StationTile& tile : figures.tiles) {
        yield[tile.station] = TableJson(YieldTable(figures, tile.station));
        pareto[tile.station] = TableJson(ParetoTable(figures, tile.station));
    }
    for (const StationCapability& c : figures.capability) {
        json channels = json::array();
        // These numbers are what ChannelSvg matches its `channel` against. A listed channel
        // without values still gives an empty chart there.
        for (const stats::ChannelFigures& f : c.report.channels) {
            channels.push_back(f.channel);
        }
        // A station without a plan is listed too, with empty plan texts and `limits` false.
        capability[c.station] = {{"plan", c.plan},
                                 {"planSha256", c.planSha256},
                                 {"limits", c.limits},
                                 {"modules", c.report.modules},
                                 {"whole", c.report.wholePopulation},
                                 {"channels", channels},
                                 {"table", TableJson(CapabilityTable(figures, c.station))}};
    }
    const json page{{"version", snapshot.version},
                    {"database", snapshot.database},
                    {"problem", snapshot.problem},
                    {"readAt", snapshot.readAt},
                    {"readMs", snapshot.readMs},
                    {"statements", snapshot.figures.queries + 1},
                    {"tiles", tiles},
                    {"tilesTable", TableJson(TilesTable(figures))},
                    {"yield", yield},
                    {"pareto", pareto},
                    {"capability", capability}};
    return Dump(page);
}

std::string SerialJson(const std::string& serial, const std::vector<SerialRecord>& records) {
    // One steps table per record in the order of `records`, so the position alone links a table to
    // its record.
    json steps = json::array();
    for (const SerialRecord& record : records) {
        steps.push_back(TableJson(SerialStepsTable(record)));
    }
    return Dump(
        json{{"serial", serial}, {"records", TableJson(SerialTable(records))}, {"steps", steps}});
}

// Reads YieldTable's rows by position: 1 is the tested count, 2 the first passes, 4 and 5 go into
// the label as they stand. A change to that table's columns must be followed here.
std::string YieldSvg(const LineFigures& figures, const std::string& station) {
    const Table table = YieldTable(figures, station);
    std::vector<stats::Bar> bars;
    for (const auto& row : table.rows) {
        const long tested = std::stol(row[1]);
        const long first = std::stol(row[2]);
        // With 50 tested and 45 first passes the bar is 100 * 45 / 50 = 90. The percentage is
        // worked out from the counts, not from the table's formatted text.
        bars.push_back({row[0], 100.0 * static_cast<double>(first) / static_cast<double>(tested),
                        row[4] + " / " + row[5] + " (" + row[1] + ")"});
    }
    // Percentages share the fixed top of 100, so charts of different stations compare by eye.
    return stats::BarsSvg(bars, 100.0);
}

std::string ParetoSvg(const LineFigures& figures, const std::string& station) {
    const Table table = ParetoTable(figures, station);
    std::vector<stats::Bar> bars;
    // Counts have no natural top, so the largest one sets it; with no rows it stays 0 and the bar
    // list is empty.
    double most = 0.0;
    for (const auto& row : table.rows) {
        const double count = std::stod(row[1]);
        most = std::max(most, count);
        bars.push_back({row[0], count, row[1] + " (" + row[3] + ")"});
    }
    return stats::BarsSvg(bars, most);
}

// An empty string means no chart: the station has no capability entry, the channel is not in its
// report, or the channel has no values.
std::string ChannelSvg(const LineFigures& figures, const std::string& station, int channel,
                       const std::string& kind) {
    const StationCapability* capability = CapabilityOfStation(figures, station);
    if (capability == nullptr) {
        return {};
    }
    for (const stats::ChannelFigures& f : capability->report.channels) {
        if (f.channel == channel && !f.values.empty()) {
            // Any kind other than "histogram" gives the control chart, so a misspelt kind is not
            // reported.
            return kind == "histogram" ? stats::HistogramSvg(f) : stats::ControlChartSvg(f);
        }
    }
    return {};
}

} // namespace rtu::lineview
