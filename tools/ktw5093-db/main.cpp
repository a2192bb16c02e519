// ktw5093-db: creates and upgrades the line database's schema, shows its state, uploads
// results files (each record once, however often it is sent), and serves the line view.
#include "check/recordorigin.h"
#include "check/resultsfile.h"
#include "check/resultsupgrade.h"
#include "check/utf8arguments.h"
#include "check/utf8path.h"
#include "database/connection.h"
#include "database/partitions.h"
#include "database/filesender.h"
#include "database/schema.h"
#include "database/upload.h"

#include <CLI/CLI.hpp>
#ifdef RTU_WITH_LINEVIEW
#include "servecommand.h"
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr const char* kProgram = "ktw5093-db";
// Exit codes: 0 done, 2 usage or input, 4 the database (unreachable, refused, schema), 5 some
// records refused by the server (the others are in).
constexpr int kUsageExit = 2;
constexpr int kDatabaseExit = 4;
constexpr int kRefusedExit = 5;

using rtu::database::Connection;
using rtu::database::DatabaseError;

// Prints the state from the connection down to one line per station. It returns 0 even where the
// role may not read the records; a fault it does not handle leaves as an exception, which main
// turns into the exit code.
int Status(Connection& connection, bool quiet) {
    const int version = rtu::database::SchemaVersionOf(connection);
    std::cout << "database: " << connection.Summary() << "\n";
    // The version is printed before the schema check, so it is seen even when that check then ends
    // the command.
    std::cout << "schema version: " << version
              << " (this program's: " << rtu::database::KnownSchemaVersion() << ")\n";
    rtu::database::RequireKnownSchema(connection);
    // By now the connection and the schema have been checked, so a quiet status still tells a
    // script by its exit code whether the database is usable by this program.
    if (quiet) {
        return 0;
    }
    // Each station's last record by its time (the one received last among equal times). The
    // stations' own role may not read the records: it is told what it may see instead.
    Connection::Rows stations;
    // The whole answer is fetched before anything about the stations is printed, so a refusal
    // leaves no half-made list above the explanation in the catch block.
    try {
        // Each station's last record found by the index on (station, time): a year's records
        // are counted, not sorted.
        stations = connection.Execute(
            "SELECT s.station, s.records, l.time AT TIME ZONE 'UTC', l.serial, l.verdict, "
            "l.record_id FROM (SELECT station, count(*) AS records FROM records GROUP BY station) s "
            "CROSS JOIN LATERAL (SELECT time, serial, verdict, record_id FROM records r "
            "WHERE r.station = s.station ORDER BY time DESC, received_at DESC LIMIT 1) l "
            "ORDER BY s.station");
    } catch (const DatabaseError& error) {
        // Only a missing right is explained here, and it is known by the server's message text.
        // Other faults go on to main and end with the database exit code.
        if (std::string(error.what()).find("permission denied") == std::string::npos) {
            throw;
        }
        const std::string user = connection.Execute("SELECT current_user").values.at(0).at(0);
        std::cout << "records: ";
        // Counting record_id rather than whole rows needs the right to that one column only, which
        // a station's role may have. If even that is refused, the inner catch keeps the command
        // going so that the explanation below is still printed.
        try {
            std::cout
                << connection.Execute("SELECT count(record_id) FROM records").values.at(0).at(0)
                << "\n";
        } catch (const DatabaseError&) {
            std::cout << "not readable\n";
        }
        std::cout << "stations: not shown: the user " << user
                  << " may add records and see which record_ids are there, not read the "
                     "records (as a station's role should); 'ktw5093-db status' as a reader "
                     "or the administrator lists the stations\n";
        return 0;
    }
    std::cout << "stations: " << stations.values.size() << "\n";
    // The indexes follow the SELECT list: station, number of records, then time, serial, verdict
    // and record_id of the last record. A column added in the middle of the query shifts them.
    for (const auto& row : stations.values) {
        std::cout << "  " << row[0] << ": " << row[1] << " records, the last at " << row[2]
                  << " UTC: " << row[3] << " " << row[4] << " (record_id " << row[5] << ")\n";
    }
    return 0;
}

// A connection fault in the middle of an upload (a server restarted, a failover to the
// standby) is tried again this often, after a pause that doubles; the new connection asks again
// which records the server holds (database::FileSender), so none is lost or doubled.
constexpr int kReconnects = 4;
// With four reconnects the pauses are 1, 2, 4 and 8 s, so a file is given up after five attempts
// and 15 s of waiting. Both the count and the pause start anew for the next file.
constexpr auto kFirstPause = std::chrono::seconds(1);

// Sends the files one after another over one connection. It takes the owning pointer, not a
// reference to the connection, because a connection fault makes it drop the object and build
// another from `conninfo`. A fault in a file itself ends the run at once: the files before it have
// been sent, those after it are not looked at.
int Upload(std::unique_ptr<Connection>& connection, const std::string& conninfo,
           const std::vector<std::string>& files, std::size_t batch, bool quiet) {
    rtu::database::RequireKnownSchema(*connection);
    int exitCode = 0;
    // True while no pass has finished over the present connection. It lives outside the file loop,
    // since the next file goes on using the same connection, and is set again after each
    // reconnect.
    bool fresh = true;
    for (const std::string& path : files) {
        std::error_code error;
        const auto where = rtu::check::PathFromUtf8(path);
        // A folder needs a test of its own, because on Linux opening one for reading can succeed
        // and the test below would let it through. The error code overload does not throw: a path
        // that cannot be examined counts as no folder and is left to the open test.
        if (std::filesystem::is_directory(where, error)) {
            std::cerr << kProgram << ": " << path << ": is a folder\n";
            return kUsageExit;
        }
        if (!std::ifstream(where, std::ios::binary)) {
            std::cerr << kProgram << ": " << path << ": cannot read it\n";
            return kUsageExit;
        }
        // Made once per file, outside the retry loop, so that its totals and its place in the work
        // carry over from a broken attempt to the next one.
        rtu::database::FileSender sender(path);
        sender.SetBatch(batch);
        std::vector<rtu::database::Refusal> refusals;
        rtu::database::FileSender::Hooks hooks;
        // Refusals are only collected during the pass and reported after the file's summary. The
        // vector is captured by reference and must therefore stay declared outside the retry loop,
        // or a reconnect would lose those already noted.
        hooks.refused = [&refusals](const rtu::database::Refusal& refused) {
            refusals.push_back(refused);
        };
        auto pause = kFirstPause;
        for (int attempt = 0;; ++attempt) {
            try {
                // Connecting again happens inside the try, so a server that is still down counts
                // as one more failed attempt and leads to the next, longer pause. The schema is
                // checked again because the new connection may reach another server.
                if (!connection) {
                    connection = std::make_unique<Connection>(conninfo);
                    rtu::database::RequireKnownSchema(*connection);
                    fresh = true;
                    if (!quiet) {
                        std::cerr << kProgram << ": connected again: " << connection->Summary()
                                  << '\n';
                    }
                }
                sender.Pass(*connection, fresh, hooks);
                fresh = false;
                break;
            } catch (const rtu::check::ResultsFileError& bad) {
                std::cerr << kProgram << ": " << path << ":" << bad.Line() << ": " << bad.Reason()
                          << '\n';
                return kUsageExit;
            } catch (const DatabaseError& fault) {
                // Only connection faults are worth repeating; a fault of another kind would come
                // back the same. With attempt counted from 0, the throw at attempt 4 follows the
                // fourth reconnect.
                if (fault.What() != DatabaseError::Kind::Connection || attempt == kReconnects) {
                    throw;
                }
                std::cerr << kProgram << ": " << fault.what() << "; trying again in "
                          << pause.count() << " s\n";
                // The empty pointer is what tells the next round to connect. Dropping the old
                // connection before the pause also means that it is not held open while waiting.
                connection.reset();
                std::this_thread::sleep_for(pause);
                pause *= 2;
            }
        }
        const auto& totals = sender.Totals();
        const std::uint64_t records = sender.Confirmed();
        if (!quiet) {
            // What is neither new nor refused was there already: of 100 confirmed records with 60
            // new and 3 refused, 37 were there. The subtraction is unsigned and relies on the
            // confirmed count including the refused ones.
            std::cout << path << ": " << records << " records, " << totals.inserted << " new, "
                      << records - totals.inserted - refusals.size() << " there already, "
                      << refusals.size() << " refused\n";
        }
        // Refusals are printed even with --quiet, as they are faults. They do not stop the upload:
        // the remaining files are still sent, and the exit code is remembered for the end.
        for (const rtu::database::Refusal& refused : refusals) {
            std::cerr << kProgram << ": " << path << ": record " << refused.recordId
                      << " refused by the server: " << refused.reason << '\n';
            exitCode = kRefusedExit;
        }
    }
    return exitCode;
}

// Has the months made and reports one line for each. An empty result means there was nothing to
// do, which is a success too, so a timer can run it again and again.
int Maintain(Connection& connection, int monthsAhead, bool quiet) {
    const auto made = rtu::database::MaintainMonths(connection, monthsAhead);
    if (!quiet) {
        if (made.empty()) {
            std::cout << "every month up to " << monthsAhead
                      << " months ahead is there; nothing waits in the DEFAULT partitions\n";
        }
        for (const rtu::database::MonthMade& month : made) {
            std::cout << "month " << month.month << " made";
            // A month made ahead of time has nothing to take over; the counts are shown only where
            // rows really moved.
            if (month.recordsMoved > 0 || month.stepsMoved > 0) {
                std::cout << ", " << month.recordsMoved << " records and " << month.stepsMoved
                          << " steps moved into it from the DEFAULT partitions";
            }
            std::cout << "\n";
        }
    }
    return 0;
}

// Names a list of months by its length and its ends: A, B and C give "3 months (A to C)", A alone
// gives "1 month (A)". The ends are right only if the list is in order of time.
std::string MonthsText(const std::vector<std::string>& months) {
    if (months.empty()) {
        return "no month";
    }
    const std::string count =
        std::to_string(months.size()) + (months.size() == 1 ? " month" : " months");
    return months.size() == 1 ? count + " (" + months.front() + ")"
                              : count + " (" + months.front() + " to " + months.back() + ")";
}

// Works in two steps: a plan that drops nothing, then the dropping itself. A refused plan ends
// with the usage exit code, whether or not --yes was given.
int Prune(Connection& connection, const std::string& before, bool yes, bool quiet) {
    const rtu::database::PrunePlan plan = rtu::database::PlanPrune(connection, before);
    if (!plan.refusal.empty()) {
        std::cerr << kProgram << ": prune: " << plan.refusal << '\n';
        return kUsageExit;
    }
    // The dry run prints its figures even with --quiet, since they are the whole result of the
    // command.
    if (!yes) {
        std::cout << "would drop " << MonthsText(plan.months) << " before " << before << ": "
                  << plan.records << " records and " << plan.steps << " steps; nothing dropped "
                  << "yet: run again with --yes to drop them\n";
        return 0;
    }
    // This call gets the date, not the plan, so the months are worked out anew. The report
    // therefore uses the figures it returns, not those of the plan above.
    const rtu::database::PrunePlan done = rtu::database::PruneMonths(connection, before);
    if (!quiet) {
        std::cout << "dropped " << MonthsText(done.months) << " before " << before << ": "
                  << done.records << " records and " << done.steps << " steps\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Windows hands main its arguments in the ANSI code page; these are the wide ones as UTF-8.
    const rtu::check::Utf8Arguments arguments(argc, argv);
    CLI::App app{"Creates, upgrades and shows the KTW5093 line database, and uploads results "
                 "files to it (each record once, however often it is sent); serve shows the line "
                 "live in a browser.\nThe database is "
                 "named by --database (a libpq connection string or URI), else by "
                 "KTW5093_DATABASE, else by libpq's own environment (PGHOST, PGSERVICE, ...); "
                 "passwords come from ~/.pgpass or the service file, never the command line.\n"
                 "Exit codes: 0 done, 2 usage or input error, 4 the database (unreachable, "
                 "login, schema), 5 records refused by the server.",
                 kProgram};
    app.get_formatter()->column_width(30);
    // Exactly one subcommand must be given. The chain of tests further down relies on it: what is
    // none of the others must be upload.
    app.require_subcommand(1);
    // --database and --quiet on either side of the subcommand, as users type them: the
    // subcommands made after this hand what they do not know to the program's options.
    app.fallthrough();
    // The options keep references to these variables and fill them during parse, so they must live
    // until then, and their starting values are the defaults.
    std::string conninfo;
    bool quiet = false;
    app.add_option("--database", conninfo,
                   "the database: 'host=... dbname=... user=...' or postgresql://... (default: "
                   "KTW5093_DATABASE, else libpq's environment)")
        ->type_name("CONNINFO");
    app.add_flag("-q,--quiet", quiet, "print nothing but faults (default: what was done)");
    CLI::App* init = app.add_subcommand("init", "create the schema in an empty database");
    CLI::App* upgrade =
        app.add_subcommand("upgrade", "apply the schema steps the database lacks, in order");
    CLI::App* status = app.add_subcommand(
        "status", "show the database, its schema version, the stations seen and their last record");
    CLI::App* upload = app.add_subcommand("upload", "send the records of results files that the "
                                                    "database lacks");
    CLI::App* maintain = app.add_subcommand(
        "maintain", "make the coming months' partitions, and move into months of their own the "
                    "records that wait in the DEFAULT partition (from a daily timer)");
    int monthsAhead = 3;
    maintain->add_option("--months", monthsAhead, "months made ahead of this one (default: 3)")
        ->check(CLI::Range(0, 120));
    CLI::App* prune = app.add_subcommand(
        "prune", "say how many records and steps lie in the whole months before a date; with "
                 "--yes detach and drop those months");
    std::string before;
    bool yes = false;
    prune->add_option("--before", before, "the first day kept, a month's first day (UTC)")
        ->required()
        ->type_name("YYYY-MM-01");
    prune->add_flag("--yes", yes, "drop them (without it nothing is dropped)");
    std::vector<std::string> files;
    std::size_t batch = 500;
    upload->add_option("--results", files, "a results file (CSV); several allowed")
        ->required()
        ->type_name("FILE");
    upload->add_option("--batch", batch, "records per transaction (default: 500)")
        ->check(CLI::Range(1, 100000));
#ifdef RTU_WITH_LINEVIEW
    const ServeCommands serve = AddServeCommands(app);
#endif
    try {
        app.parse(arguments.Count(), arguments.Values());
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a ParseError, so it has to be caught first; otherwise asking for
        // help would end as a usage error.
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << kProgram << ": " << error.what() << "\nTry '" << kProgram << " --help'.\n";
        return kUsageExit;
    }

#ifdef RTU_WITH_LINEVIEW
    // Handled before a connection is opened: serve-user needs no database, and serve chooses its
    // connection string itself.
    if (serve.serve->parsed() || serve.user->parsed()) {
        return RunServeCommand(serve, conninfo, quiet);
    }
#endif
    try {
        const std::string chosen = rtu::database::ChosenConninfo(conninfo);
        auto owned = std::make_unique<Connection>(chosen);
        // A shorthand for the commands that keep their connection. Upload may replace the object
        // behind `owned`, so this reference must not be used after it.
        Connection& connection = *owned;
        const std::string software = rtu::check::SoftwareText(kProgram);
        if (init->parsed() || upgrade->parsed()) {
            const int before = rtu::database::SchemaVersionOf(connection);
            // Version 0 stands for a database without a schema. Only init insists on it; upgrade
            // goes through the same call below from whatever version it finds.
            if (init->parsed() && before != 0) {
                std::cerr << kProgram << ": the database has a schema already (version " << before
                          << "); 'ktw5093-db upgrade' brings it up to date\n";
                return kUsageExit;
            }
            const int applied = rtu::database::UpgradeSchema(connection, software);
            if (!quiet) {
                std::cout << connection.Summary() << ": schema version "
                          << rtu::database::SchemaVersionOf(connection) << " (" << applied
                          << " step" << (applied == 1 ? "" : "s") << " applied)\n";
            }
            return 0;
        }
        if (status->parsed()) {
            return Status(connection, quiet);
        }
        if (maintain->parsed()) {
            return Maintain(connection, monthsAhead, quiet);
        }
        if (prune->parsed()) {
            return Prune(connection, before, yes, quiet);
        }
        return Upload(owned, chosen, files, batch, quiet);
    } catch (const DatabaseError& error) {
        // Also reached by what Status and Upload throw on, such as a connection lost for good
        // after the last attempt.
        std::cerr << kProgram << ": " << error.what() << '\n';
        return kDatabaseExit;
    }
}
