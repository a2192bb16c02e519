/*
 * Turns the command line into StationOptions with CLI11, then makes the checks the parser cannot
 * make by itself. The parser writes straight into the options, so a default stands there before
 * parsing and stays when its option is absent. After parsing, the sockets, the station name and
 * the database are checked in that order, and the first problem found is the one reported. The
 * database comes last: its check reads the results path and may change the connection string.
 * Parse errors come back as text in the result, not as exceptions.
 */
#include "station/stationoptions.h"

#include "check/recordorigin.h"
#include "check/scanrule.h"
#include "station/lineoptions.h"

#ifdef RTU_WITH_DATABASE
#include "database/connection.h"
#endif

#include <CLI/CLI.hpp>

#include <optional>

namespace rtu::station {

namespace {

// Returns the first problem, or nothing when the list can be used. `portGiven` says that --port
// stood on the command line, whatever its value.
std::string SocketsProblem(const std::vector<std::string>& sockets, bool portGiven) {
    if (sockets.empty()) {
        return {};
    }
    if (portGiven) {
        return "--port and --socket: give the one port with --port, or each socket's with "
               "--socket";
    }
    // The help text of --socket writes its limit out by hand, so a change of check::kMostSockets
    // has to be made there too.
    if (sockets.size() > static_cast<std::size_t>(check::kMostSockets)) {
        return "--socket: a station has at most " + std::to_string(check::kMostSockets) +
               " sockets";
    }
    for (std::size_t k = 0; k < sockets.size(); ++k) {
        if (sockets[k].empty()) {
            return "--socket: a port name must not be empty";
        }
        // Compares each port with the ones before it: for A, B, A the repeat is found at k = 2, j
        // = 0.
        for (std::size_t j = 0; j < k; ++j) {
            if (sockets[j] == sockets[k]) {
                return "--socket " + sockets[k] + " is given twice: each socket has its own port";
            }
        }
    }
    return {};
}

// Chooses the connection string (--database, else KTW5093_DATABASE) and checks that libpq can
// read it; returns why the options cannot be used, or nothing.
std::string DatabaseProblem(StationOptions& o, bool given) {
#ifdef RTU_WITH_DATABASE
    o.database = database::ChosenConninfo(o.database);
    if (o.database.empty()) {
        return {};
    }
    // From here a string with `given` false came from the environment. That one is dropped without
    // a word, so a computer-wide setting does not stop a station that keeps no file; an explicit
    // --database is refused.
    if (o.resultsPath.empty()) {
        if (!given) {
            o.database.clear(); // KTW5093_DATABASE of the computer, but no file to send from
            return {};
        }
        return "--database needs --results FILE: the records are sent from that file";
    }
    try {
        // Called only for what it throws on a string it cannot read; the summary itself is not
        // used.
        database::ConninfoSummary(o.database);
    } catch (const database::DatabaseError& error) {
        return std::string("--database: ") + error.what();
    }
    return {};
#else
    // The option is registered in this build too, so that using it gets this answer and not the
    // parser's unknown-option error.
    if (given) {
        return "--database: this build has no database client (libpq)";
    }
    o.database.clear();
    return {};
#endif
}

} // namespace

ParsedStationOptions ParseStationOptions(int argc, const char* const* argv) {
    CLI::App app{"The production-line test station for KTW5093 modules: scan the serial number, "
                 "the check runs by itself, PASS or FAIL shows which bin the module goes in, "
                 "and every result is kept.",
                 "ktw5093-station"};
    app.get_formatter()->column_width(30);
    ParsedStationOptions parsed;
    StationOptions& o = parsed.options;
    app.add_option("--plan", o.planPath,
                   "the check plan (TOML), as for ktw5093-check (default: chosen in the window)")
        ->option_text("FILE");
    // Registers the line options on `app`, so it must come before the help text and the parse; the
    // app.count("--port") below would throw if no such option were registered.
    const LineOptions line(app);
    // One value per --socket, collected in order: "--socket A --socket B" gives {A, B}, while the
    // B of "--socket A B" is left over and rejected.
    app.add_option("--socket", o.sockets,
                   "a test socket on PORT; give it once per socket, up to 8, each checked on its "
                   "own (default: the plan's [[socket]] list, else one on --port)")
        ->option_text("PORT")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--results", o.resultsPath,
                   "append one CSV record per module to FILE, the columns of ktw5093-check "
                   "--csv (default: none)")
        ->option_text("FILE");
    app.add_option("--junit-dir", o.junitDir,
                   "write one JUnit XML file per module into DIR, named by serial number and "
                   "time (default: none)")
        ->option_text("DIR");
    o.station = check::HostName();
    app.add_option("--station", o.station,
                   "the station's name in the records (default: this computer's name)")
        ->option_text("NAME");
    app.add_option("--operator", o.operatorId,
                   "the operator's ID at start, as a badge scan fills it in the window (default: "
                   "the operator of today's last record)")
        ->option_text("ID");
#ifdef RTU_WITH_DATABASE
    app.add_option("--database", o.database,
                   "also send every record of --results FILE to the line database, from a "
                   "thread of its own: a libpq connection string or URI (default: "
                   "KTW5093_DATABASE, else none)")
        ->option_text("CONNINFO");
#else
    app.add_option("--database", o.database,
                   "not available: this build has no database client (libpq)")
        ->option_text("CONNINFO");
#endif
    // Taken once every option is registered and before parsing, so that the text is there on each
    // way out, errors included.
    parsed.helpText = app.help();
    // CallForHelp derives from ParseError, so its handler must stay first; otherwise --help would
    // be reported as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        parsed.help = true;
        return parsed;
    } catch (const CLI::ParseError& error) {
        parsed.error = error.what();
        return parsed;
    }
    if (const std::string problem = SocketsProblem(o.sockets, app.count("--port") > 0);
        !problem.empty()) {
        parsed.error = problem;
        return parsed;
    }
    // An empty name is let through; any other must pass check::CheckStation.
    if (const check::ScanCheck checked = check::CheckStation(o.station);
        !o.station.empty() && !checked.Ok()) {
        parsed.error = "--station: " + check::ScanFaultText(checked, "station", o.station, {});
        return parsed;
    }
    o.line = line.Given();
    parsed.error = DatabaseProblem(o, app.count("--database") > 0);
    return parsed;
}

} // namespace rtu::station
