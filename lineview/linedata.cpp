/*
 * Reads the line's figures and a serial's history from the database and turns text rows into typed
 * structures. ReadLineFigures runs four statements over the whole line, merges two of them into
 * one tile per station, then has CapabilityOf read each station's newest plan and build its
 * report. ReadSerialHistory reads records and steps separately and joins them by record id.
 * Connections are expected to have gone through PrepareSession first, since the statements
 * themselves set no time zone.
 */
#include "lineview/linedata.h"

#include "check/plan.h"
#include "database/statsrecords.h"
#include "lineview/queries.h"
#include "stats/selection.h"

#include <charconv>
#include <map>

namespace rtu::lineview {

namespace {

using database::Connection;

// Lenient: from_chars leaves the 0 in place when the text is empty or not a number, and stops at
// the first character that does not fit, so "12.5" gives 12.
long Number(const std::string& text) {
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Keeps a missing value apart from a measured 0: a null, an empty text or an unreadable one gives
// no value.
std::optional<double> Real(const std::string& text, bool null) {
    if (null) {
        return std::nullopt;
    }
    double value = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// Adds the statements it ran to `queries`: one when the station has no plan, otherwise three.
StationCapability CapabilityOf(Connection& connection, const std::string& station,
                               const ReadSettings& settings, int& queries) {
    StationCapability capability;
    capability.station = station;
    const auto newest = connection.Execute(sql::kNewestPlan, {&station});
    ++queries;
    // No plan, no figures: the station still gets an entry, with only its name filled in.
    if (newest.values.empty()) {
        return capability;
    }
    capability.planSha256 = newest.values[0][0];
    capability.plan = newest.values[0][1];
    std::optional<check::CheckPlan> plan;
    const auto text = connection.Execute(sql::kPlanText, {&capability.planSha256});
    ++queries;
    if (!text.values.empty()) {
        try {
            plan = check::ParsePlanText(text.values[0][0], text.values[0][1]);
        } catch (const check::PlanError&) {
            // A plan this release cannot read: the figures without limits.
        }
    }
    // The filter picks the records to read and the selection tells the report what it covers;
    // station, plan and module count must be the same in both.
    database::StatsFilter filter;
    filter.station = station;
    filter.planSha256 = capability.planSha256;
    filter.last = settings.lastModules;
    const std::vector<check::ResultRecord> records = database::ReadStatsRecords(connection, filter);
    ++queries;
    stats::Selection selection;
    selection.station = station;
    selection.planSha256 = capability.planSha256;
    selection.lastModules = settings.lastModules;
    capability.limits = plan.has_value();
    // A null plan makes the report go without limits, in step with `limits` being false just
    // above.
    capability.report = stats::BuildReport(records, selection, plan ? &*plan : nullptr);
    return capability;
}

} // namespace

void PrepareSession(Connection& connection, const std::string& timeZone) {
    connection.Execute(sql::kSetTimeZone, {&timeZone});
    connection.Execute(sql::kReadOnly);
}

// Joins both columns of the single row into one text, so a change in either gives a different
// watermark. A result without a row throws std::out_of_range from at(), not a DatabaseError.
std::string ReadWatermark(Connection& connection) {
    const auto rows = connection.Execute(sql::kWatermarkReceived);
    return rows.values.at(0).at(0) + "@" + rows.values.at(0).at(1);
}

LineFigures ReadLineFigures(Connection& connection, const ReadSettings& settings) {
    LineFigures figures;
    // Keyed by station, so the two tile queries meet in one tile whichever of them names the
    // station, and the tiles come out sorted by name.
    std::map<std::string, StationTile> tiles;
    for (const auto& row : connection.Execute(sql::kStations).values) {
        StationTile& tile = tiles[row[0]];
        tile.station = row[0];
        tile.newest = row[1];
        // An empty idle time counts as 0 seconds, so such a station does not show as quiet. With
        // the default of 15 minutes, 900 seconds is not yet quiet and 901 is.
        tile.idleSeconds = Real(row[2], row[2].empty()).value_or(0.0);
        tile.quiet = tile.idleSeconds > static_cast<double>(settings.quietAfter.count());
    }
    for (const auto& row : connection.Execute(sql::kTilesToday).values) {
        StationTile& tile = tiles[row[0]];
        tile.station = row[0];
        tile.tested = Number(row[1]);
        tile.passedFirst = Number(row[2]);
        tile.passed = Number(row[3]);
        tile.lastHour = Number(row[4]);
    }
    for (const auto& row : connection.Execute(sql::kYieldByHour).values) {
        figures.hours.push_back({row[0], static_cast<int>(Number(row[1])), Number(row[2]),
                                 Number(row[3]), Number(row[4])});
    }
    for (const auto& row : connection.Execute(sql::kFailuresWeek).values) {
        figures.failures.push_back({row[0], row[1], Number(row[2])});
    }
    // The four statements above; CapabilityOf adds its own. Two stations with a plan each make 4 +
    // 2 * 3 = 10.
    figures.queries = 4;
    // Tiles and capability are filled in the same pass, so entry i of both belongs to the same
    // station.
    for (auto& [station, tile] : tiles) {
        figures.tiles.push_back(tile);
        figures.capability.push_back(CapabilityOf(connection, station, settings, figures.queries));
    }
    return figures;
}

std::vector<SerialRecord> ReadSerialHistory(Connection& connection, const std::string& serial) {
    std::vector<SerialRecord> records;
    // Holds positions rather than pointers, because `records` may move its elements as it grows.
    std::map<std::string, std::size_t> byId;
    for (const auto& row : connection.Execute(sql::kSerialRecords, {&serial}).values) {
        byId[row[0]] = records.size();
        records.push_back({row[0],
                           row[1],
                           row[2],
                           row[3],
                           row[4],
                           row[5],
                           row[6],
                           row[7],
                           row[8],
                           row[9],
                           row[10],
                           row[11],
                           {}});
    }
    // A second statement, so it may see a record that the first did not.
    const auto steps = connection.Execute(sql::kSerialSteps, {&serial});
    for (std::size_t i = 0; i < steps.values.size(); ++i) {
        const auto& row = steps.values[i];
        const auto& nulls = steps.nulls[i];
        const auto found = byId.find(row[0]);
        // A step whose record was not read above is left out rather than attached to another.
        if (found == byId.end()) {
            continue;
        }
        // Measured value and limits are the columns that may be null; their flags come from the
        // same row and column of `nulls`.
        records[found->second].steps.push_back(
            {static_cast<int>(Number(row[1])), row[2], row[3], row[4], Real(row[5], nulls[5]),
             row[6], Real(row[7], nulls[7]), Real(row[8], nulls[8]), row[9], row[10]});
    }
    return records;
}

} // namespace rtu::lineview
