#pragma once

#include "database/connection.h"
#include "stats/report.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rtu::lineview {

// One station's tile: today's modules as the station counts them.
struct StationTile {
    std::string station;
    long tested = 0;      // modules judged today, each once
    long passedFirst = 0; // whose first verdict of the day is PASS
    long passed = 0;      // whose last one is
    long lastHour = 0;    // modules judged in the last hour
    std::string newest;   // its newest record's time, local, ISO 8601 with offset
    double idleSeconds = 0.0;
    bool quiet = false; // nothing written for longer than the quiet time
};

struct HourRow {
    std::string station;
    int hour = 0; // local hour of today, 0..23
    long tested = 0;
    long passedFirst = 0;
    long passed = 0;
};

struct FailureRow {
    std::string station;
    std::string step;
    long count = 0;
};

// The figures over a station's last judged modules of its newest plan.
struct StationCapability {
    std::string station;
    std::string plan;
    std::string planSha256;
    bool limits = false; // the plan's text is in the database: Cp/Cpk exist
    stats::StatsReport report;
};

// What every open page shows, read once per change of the line.
struct LineFigures {
    std::vector<StationTile> tiles;
    std::vector<HourRow> hours;
    std::vector<FailureRow> failures;
    std::vector<StationCapability> capability;
    int queries = 0; // statements it took
};

struct ReadSettings {
    std::chrono::seconds quietAfter{std::chrono::minutes(15)};
    std::size_t lastModules = stats::kDefaultLastModules;
};

// Prepares a connection for reading: the line's time zone, read-only transactions.
void PrepareSession(database::Connection& connection, const std::string& timeZone);

// Throws database::DatabaseError.
LineFigures ReadLineFigures(database::Connection& connection, const ReadSettings& settings);

// The watermark: changes whenever a record comes in. Throws database::DatabaseError.
std::string ReadWatermark(database::Connection& connection);

// A serial's records across stations, oldest first, each with its steps.
struct SerialStep {
    int position = 0;
    std::string name;
    std::string kind;
    std::string expected;
    std::optional<double> measured;
    std::string measuredText;
    std::optional<double> lowLimit;
    std::optional<double> highLimit;
    std::string unit;
    std::string verdict;
};
struct SerialRecord {
    std::string recordId;
    std::string time;
    std::string station;
    std::string socket;
    std::string operatorId;
    std::string attempt;
    std::string verdict;
    std::string firstFailure;
    std::string marginal;
    std::string plan;
    std::string planSha256;
    std::string software;
    std::vector<SerialStep> steps;
};
std::vector<SerialRecord> ReadSerialHistory(database::Connection& connection,
                                            const std::string& serial);

} // namespace rtu::lineview
