// ktw5093-db: creates and upgrades the line database's schema, shows its state, uploads
// results files (each record once, however often it is sent), and serves the line view.
#include "check/recordorigin.h"
#include "check/resultsfile.h"
#include "check/resultsupgrade.h"
#include "check/utf8arguments.h"
#include "check/utf8path.h"
#include "database/connection.h"
#include "database/schema.h"
#include "database/upload.h"

#include <CLI/CLI.hpp>
#ifdef RTU_WITH_LINEVIEW
#include "servecommand.h"
#endif

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kProgram = "ktw5093-db";
// Exit codes: 0 done, 2 usage or input, 4 the database (unreachable, refused, schema), 5 some
// records refused by the server (the others are in).
constexpr int kUsageExit = 2;
constexpr int kDatabaseExit = 4;
constexpr int kRefusedExit = 5;

using rtu::database::Connection;
using rtu::database::DatabaseError;

int Status(Connection& connection, bool quiet) {
    const int version = rtu::database::SchemaVersionOf(connection);
    std::cout << "database: " << connection.Summary() << "\n";
    std::cout << "schema version: " << version
              << " (this program's: " << rtu::database::KnownSchemaVersion() << ")\n";
    rtu::database::RequireKnownSchema(connection);
    if (quiet) {
        return 0;
    }
    // Each station's last record by its time (the one received last among equal times).
    const auto stations = connection.Execute(
        "SELECT DISTINCT ON (station) station, count(*) OVER (PARTITION BY station), "
        "time AT TIME ZONE 'UTC', serial, verdict, record_id FROM records "
        "ORDER BY station, time DESC, received_at DESC");
    std::cout << "stations: " << stations.values.size() << "\n";
    for (const auto& row : stations.values) {
        std::cout << "  " << row[0] << ": " << row[1] << " records, the last at " << row[2]
                  << " UTC: " << row[3] << " " << row[4] << " (record_id " << row[5] << ")\n";
    }
    return 0;
}

std::string FileText(const std::string& path) {
    // A folder opens as a stream that reads nothing: it would pass for an empty results file.
    std::error_code error;
    if (std::filesystem::is_directory(rtu::check::PathFromUtf8(path), error)) {
        throw std::runtime_error(path + ": is a folder");
    }
    std::ifstream in(rtu::check::PathFromUtf8(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot read it");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int Upload(Connection& connection, const std::vector<std::string>& files, std::size_t batch,
           bool quiet) {
    rtu::database::RequireKnownSchema(connection);
    int exitCode = 0;
    for (const std::string& path : files) {
        std::vector<rtu::database::RecordFields> rows;
        try {
            rows = rtu::check::ResultsRows(FileText(path));
        } catch (const rtu::check::ResultsFileError& error) {
            std::cerr << kProgram << ": " << path << ":" << error.Line() << ": " << error.Reason()
                      << '\n';
            return kUsageExit;
        } catch (const std::runtime_error& error) {
            std::cerr << kProgram << ": " << error.what() << '\n';
            return kUsageExit;
        }
        const rtu::database::UploadResult sent =
            rtu::database::UploadRecords(connection, rows, batch);
        if (!quiet) {
            std::cout << path << ": " << sent.records << " records, " << sent.inserted << " new, "
                      << sent.records - sent.inserted - sent.refused.size() << " there already, "
                      << sent.refused.size() << " refused\n";
        }
        for (const rtu::database::Refusal& refused : sent.refused) {
            std::cerr << kProgram << ": " << path << ": record " << refused.recordId
                      << " refused by the server: " << refused.reason << '\n';
            exitCode = kRefusedExit;
        }
    }
    return exitCode;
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
    app.require_subcommand(1);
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
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << kProgram << ": " << error.what() << "\nTry '" << kProgram << " --help'.\n";
        return kUsageExit;
    }

#ifdef RTU_WITH_LINEVIEW
    if (serve.serve->parsed() || serve.user->parsed()) {
        return RunServeCommand(serve, conninfo, quiet);
    }
#endif
    try {
        Connection connection(rtu::database::ChosenConninfo(conninfo));
        const std::string software = rtu::check::SoftwareText(kProgram);
        if (init->parsed() || upgrade->parsed()) {
            const int before = rtu::database::SchemaVersionOf(connection);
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
        return Upload(connection, files, batch, quiet);
    } catch (const DatabaseError& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        return kDatabaseExit;
    }
}
