// The line view's test data in the test server: a database of its own with the read-only role
// the docs give, filled by real check-program runs against the virtual module and by station
// records (results-file rows as the station writes them, sent as its forwarder sends them).
//   lineview_fill setup DIR         make the database and role, fill it, write DIR/*.conninfo
//   lineview_fill add DIR SERIAL    one more check-program record (station L1)
#include "checkprogram.h"
#include "pgserver.h"

#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/reporttexts.h"
#include "database/upload.h"

#include <QCoreApplication>

#include <chrono>
#include <iostream>
#include <thread>

using namespace checkprogram;
using namespace pgserver;

namespace {

constexpr const char* kDatabase = "lineview";

// The role the server reads through: it may only SELECT (docs/line-view.md gives the same SQL).
constexpr const char* kViewerRole =
    "DO $$ BEGIN CREATE ROLE ktw5093_view LOGIN PASSWORD 'test-only-view'; "
    "EXCEPTION WHEN duplicate_object THEN NULL; END $$";
constexpr const char* kViewerGrants =
    "GRANT CONNECT ON DATABASE lineview TO ktw5093_view;"
    "GRANT USAGE ON SCHEMA public TO ktw5093_view;"
    "GRANT SELECT ON ALL TABLES IN SCHEMA public TO ktw5093_view;"
    "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT ON TABLES TO ktw5093_view;"
    "ALTER ROLE ktw5093_view SET default_transaction_read_only = on;";

// A serial a page must show as text.
constexpr const char* kScriptSerial = "<img src=x onerror=alert(1)>";

bool CheckRecord(const std::string& conninfo, const QString& serial, bool good,
                 const QString& station = "L1") {
    ModuleOnPty module(good ? GoodModuleWith({}) : GoodModuleWith({"--ain", "0=4.5"}));
    CheckProgram check;
    const CheckRun run =
        check.Run({"--port", module.Link(), "--serial", serial, "--station", station, "--operator",
                   "op1", "--database", QString::fromStdString(conninfo)});
    if (run.exitCode != (good ? 0 : 1) || !run.err.isEmpty()) {
        std::cerr << "check run for " << serial.toStdString() << ": exit " << run.exitCode << "\n"
                  << run.err.toStdString() << run.out.toStdString();
        return false;
    }
    return true;
}

// Station records of the last minutes: `station` with names that need escaping too.
void StationRecords(const std::string& conninfo) {
    using rtu::check::RecordColumn;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    struct Module {
        const char* serial;
        const char* verdict;
        int minutesAgo;
    };
    // Within the last minutes, so that they are today's unless the test runs right after
    // midnight; and one station quiet for 40 minutes.
    const Module modules[] = {{"T-100", "FAIL", 12},      {"T-100", "PASS", 11},
                              {"T-101", "PASS", 10},      {"T-102", "FAIL", 9},
                              {"T-103", "PASS", 8},       {"T-102", "FAIL", 5},
                              {"T-104", "LINE ERROR", 4}, {"Q-1", "PASS", 40}};
    std::vector<rtu::database::RecordFields> rows;
    for (const Module& m : modules) {
        std::vector<std::string> fields(rtu::check::RecordColumns(1).size(), "0");
        const auto set = [&](RecordColumn column, std::string value) {
            fields[static_cast<std::size_t>(column)] = std::move(value);
        };
        set(RecordColumn::Time, rtu::check::UtcTimeText(now - std::chrono::minutes(m.minutesAgo),
                                                        rtu::check::kUtcRecordPattern));
        set(RecordColumn::Station, m.serial[0] == 'Q' ? "L3" : "L2 \"<b>站\"");
        set(RecordColumn::Socket, "A");
        set(RecordColumn::Operator, "op2");
        set(RecordColumn::Serial, m.serial);
        set(RecordColumn::Attempt, "1");
        set(RecordColumn::Verdict, m.verdict);
        set(RecordColumn::FirstFailure, std::string(m.verdict) == "FAIL" ? "read 1 AIN1" : "");
        set(RecordColumn::Marginal, "");
        set(RecordColumn::Plan, "plan.toml");
        set(RecordColumn::PlanSha256, std::string(64, 'c'));
        set(RecordColumn::Software, "ktw5093-station 1.3");
        set(RecordColumn::Requests, "40");
        set(RecordColumn::SlowestResponseMs, "3.2");
        set(RecordColumn::RelaysRestored, "yes");
        set(RecordColumn::RecordId, rtu::check::NewRecordId());
        const std::size_t firstRead = rtu::check::kFixedColumns + rtu::check::kRelayColumns;
        fields[firstRead] = std::to_string(4.0 + 0.01 * m.minutesAgo);
        fields[firstRead + 1] = "12.0";
        rows.push_back(fields);
    }
    Connection connection(conninfo);
    rtu::database::SendBatch(connection, rows);
}

void WriteText(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << text << "\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::cerr << "usage: lineview_fill setup DIR | add DIR SERIAL\n";
        return 2;
    }
    const QString dir = args[2];
    try {
        if (args[1] == "setup") {
            const std::string db = FreshDatabase(kDatabase);
            Initialised(db);
            {
                Connection server(Super("postgres"));
                server.Execute(kViewerRole);
            }
            Connection(db).ExecuteScript(kViewerGrants);
            const QString serials[] = {"M-001", "M-002", "M-002", QString(kScriptSerial), "M-003"};
            const bool good[] = {true, false, true, true, false};
            for (int i = 0; i < 5; ++i) {
                // A record's time has whole seconds: M-002's retest a second later, so that its
                // first and last verdict are not a tie.
                if (i == 2) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
                }
                if (!CheckRecord(db, serials[i], good[i])) {
                    return 1;
                }
            }
            StationRecords(db);
            WriteText(dir + "/super.conninfo", db);
            WriteText(dir + "/viewer.conninfo", "host=" + ServerDir().toStdString() +
                                                    " port=" + Port().toStdString() +
                                                    " dbname=lineview user=ktw5093_view");
            return 0;
        }
        if (args[1] == "add" && args.size() == 4) {
            std::string db = FileText(dir + "/super.conninfo");
            while (!db.empty() && (db.back() == '\n' || db.back() == '\r')) {
                db.pop_back();
            }
            return CheckRecord(db, args[3], true) ? 0 : 1;
        }
    } catch (const rtu::database::DatabaseError& error) {
        std::cerr << "lineview_fill: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: lineview_fill setup DIR | add DIR SERIAL\n";
    return 2;
}
