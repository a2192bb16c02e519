/*
 * Gives each database test a clean database on one shared PostgreSQL server and the means to
 * compare it with results files. A test takes a connection string from FreshDatabase, usually
 * passes it to Initialised for the schema, and then hands it to the administration command or
 * queries it directly. Rows built here go into a file, the command uploads them, and the ids in
 * the file are compared with those stored. The server is common to all tests, so one that stops it
 * must start it again.
 */
#pragma once

// What the database tests share: the test server (scripts/pg-test-server, started by the CTest
// fixture), a database of its own per test, the administration command, results files.
#include "checkprogram.h"

#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/resultsupgrade.h"
#include "database/connection.h"
#include "database/schema.h"

#include <QProcess>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace pgserver {

using namespace checkprogram;
using rtu::database::Connection;

inline QString ServerDir() {
    return QStringLiteral(RTU_PG_TEST_DIR);
}

// Read from the file at each call, not remembered. An empty string means the file could not be
// opened, which the tests take as a server that is not running.
inline QString Port() {
    QFile file(ServerDir() + "/port");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

inline QString PortIn(const QString& dir) {
    QFile file(dir + "/port");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The streaming standby of the test server (the same databases, read only).
inline QString StandbyDir() {
    return QStringLiteral(RTU_PG_TEST_STANDBY_DIR);
}
inline QString StandbyPort() {
    return PortIn(StandbyDir());
}

// The superuser over the server's socket (no password: the socket is the test's own).
inline std::string Super(const std::string& database) {
    // A host that is an absolute path is taken by libpq as the folder of a Unix socket. The port
    // is still needed, as it is part of the socket's name.
    return "host=" + ServerDir().toStdString() + " port=" + Port().toStdString() +
           " dbname=" + database + " user=postgres";
}
inline std::string StandbySuper(const std::string& database) {
    // The folder is the main server's on purpose: both sockets lie there and only the port tells
    // them apart.
    return "host=" + ServerDir().toStdString() + " port=" + StandbyPort().toStdString() +
           " dbname=" + database + " user=postgres";
}

// Whether the standby has replayed the schema of `database` (it follows within a moment).
inline bool OnTheStandby(const std::string& database) {
    try {
        Connection standby(StandbySuper(database), nullptr, rtu::database::Session::Read);
        return standby.Execute("SELECT count(*) FROM pg_tables WHERE tablename = 'records'")
                   .values.at(0)
                   .at(0) == "1";
    } catch (const rtu::database::DatabaseError&) {
        // Until the standby has replayed CREATE DATABASE the connection itself fails. That counts
        // as not yet, so callers can poll this until it is true.
        return false;
    }
}

// A database of its own for each test, made anew.
inline std::string FreshDatabase(const std::string& name) {
    // Connects to another database, since PostgreSQL does not drop the one a session is in.
    Connection server(Super("postgres"));
    // FORCE ends sessions an earlier run left open, which would otherwise block the drop. The name
    // goes in unquoted, so it must be a plain lower-case identifier: T_Admin would be created as
    // t_admin, and the string returned would not find it.
    server.Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    server.Execute("CREATE DATABASE " + name);
    return Super(name);
}

inline void Initialised(const std::string& conninfo) {
    Connection connection(conninfo);
    rtu::database::UpgradeSchema(connection, "test");
}

// The query must give a number in its first column; with no row at all, at() throws. Each call
// connects anew, so it can be polled while another process writes.
inline long Count(const std::string& conninfo, const std::string& sql) {
    Connection connection(conninfo);
    return std::stol(connection.Execute(sql).values.at(0).at(0));
}

// A set hides an id stored twice, so tests that look for doubled records compare Count as well.
inline std::set<std::string> StoredIds(const std::string& conninfo) {
    Connection connection(conninfo);
    std::set<std::string> ids;
    for (const auto& row : connection.Execute("SELECT record_id FROM records").values) {
        ids.insert(row.at(0));
    }
    return ids;
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Returns while the command still runs, so a test can start a second one or restart the server
// meanwhile. The caller owns the process and must pass it to Finish, which deletes it.
inline QProcess* StartDb(const std::string& conninfo, const QStringList& args) {
    auto* process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KTW5093_DATABASE", QString::fromStdString(conninfo));
    process->setProcessEnvironment(environment);
    process->start(KTW5093_DB_PATH, args);
    return process;
}

inline Run Finish(QProcess* process) {
    Run run;
    if (!process->waitForFinished(kRunTimeoutMs)) {
        process->kill();
        // Waits again after the kill, so that the exit status read below is that of the ended
        // process: killed, hence -1.
        process->waitForFinished();
    }
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.out = QString::fromUtf8(process->readAllStandardOutput());
    run.err = QString::fromUtf8(process->readAllStandardError());
    delete process;
    return run;
}

inline Run Db(const std::string& conninfo, const QStringList& args) {
    return Finish(StartDb(conninfo, args));
}

// Through posix_spawn rather than QProcess: Qt's own clone() of a child is something
// ThreadSanitizer cannot follow, and the forwarder's test runs under it.
inline bool ServerScript(const char* command, const QString& serverDir = ServerDir()) {
    const std::string script = RTU_PG_TEST_SERVER;
    const std::string dir = serverDir.toStdString();
    std::string verb = command;
    char* argv[] = {const_cast<char*>(script.c_str()), verb.data(), const_cast<char*>(dir.c_str()),
                    nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, script.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A record of a one-read plan as a results file holds it.
inline std::string Row(const std::string& time, const std::string& station,
                       const std::string& serial, const std::string& verdict,
                       const std::string& id = rtu::check::NewRecordId(),
                       const std::string& reading = "4.000") {
    // The values stand in the order of the results file's columns, with the id last; a change of
    // that layout must be followed here. The default id is made anew at each call, so two rows
    // alike in all else are still two records.
    std::vector<std::string> fields{time,
                                    station,
                                    "",
                                    "op7",
                                    serial,
                                    "1",
                                    verdict,
                                    verdict == "FAIL" ? "read 1 AIN0" : "",
                                    "",
                                    "plan.toml",
                                    std::string(64, 'a'),
                                    "ktw5093-check 1.3",
                                    "40",
                                    "0",
                                    "3.2",
                                    "yes",
                                    id};
    // Fills the columns after the id with "0" up to the width of a one-read record, the same width
    // as Header.
    fields.resize(rtu::check::RecordColumns(1).size(), "0");
    // Replaces the first value after the relay columns. A test passes "4.0x" here to get a record
    // the server refuses.
    fields[rtu::check::kFixedColumns + rtu::check::kRelayColumns] = reading;
    return rtu::check::CsvLine(fields);
}

inline std::string Header() {
    return rtu::check::CsvLine(rtu::check::RecordColumns(1));
}

inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const std::string& text) {
    const QString path = dir.filePath(name);
    // Binary, so the bytes on disk are those of the text; an existing file is replaced. The stream
    // closes on return, before a command reads the path.
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

inline std::string FileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::set<std::string> FileIds(const QString& path) {
    std::set<std::string> ids;
    for (const auto& fields : rtu::check::ResultsRows(FileText(path))) {
        ids.insert(fields.at(static_cast<std::size_t>(rtu::check::RecordColumn::RecordId)));
    }
    return ids;
}

} // namespace pgserver
