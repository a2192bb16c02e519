// The schema for years against a real PostgreSQL 15 server (scripts/pg-test-server, started by
// the CTest fixture): a database of version 2 with records upgraded in place, every record, step,
// privilege and figure kept; the months made ahead and the DEFAULT partition emptied by
// `maintain`; whole months dropped by `prune` with their counts; a NOTIFY for new records; and
// every query of docs/database.md run as the doc writes it.
#include "pgserver.h"

#include "check/reporttexts.h"
#include "database/upload.h"

#include <QtTest>

#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <regex>

using namespace pgserver;
using rtu::database::Connection;

namespace {

// A database at schema version 2, as the release before made it.
std::string VersionTwo(const std::string& name) {
    const std::string db = FreshDatabase(name);
    Connection connection(db);
    connection.ExecuteScript("CREATE TABLE schema_version (version integer PRIMARY KEY, name text "
                             "NOT NULL, applied_at timestamptz NOT NULL DEFAULT now(), software "
                             "text NOT NULL)");
    for (const auto& step : rtu::database::SchemaSteps()) {
        if (step.version <= 2) {
            connection.ExecuteScript(std::string(step.sql));
            const std::string version = std::to_string(step.version);
            const std::string stepName(step.name);
            connection.Execute("INSERT INTO schema_version (version, name, software) "
                               "VALUES ($1, $2, 'ktw5093-db 1.3')",
                               {&version, &stepName});
        }
    }
    return db;
}

void GrantStationRole(const std::string& db, const std::string& name, const std::string& columns) {
    Connection(db).ExecuteScript("GRANT CONNECT ON DATABASE " + name +
                                 " TO ktw5093_station; "
                                 "GRANT USAGE ON SCHEMA public TO ktw5093_station; "
                                 "GRANT SELECT ON schema_version TO ktw5093_station; "
                                 "GRANT INSERT ON records, steps, plans TO ktw5093_station; "
                                 "GRANT SELECT (" +
                                 columns + ") ON records TO ktw5093_station");
}

std::string StationConninfo(const std::string& name) {
    qputenv("PGPASSFILE", (ServerDir() + "/pgpass").toUtf8());
    return "host=127.0.0.1 port=" + Port().toStdString() + " dbname=" + name +
           " user=ktw5093_station";
}

// What every view and table says, each as a digest of its rows in a fixed order, in a time zone
// whose days are not UTC's.
std::map<std::string, std::string> Figures(const std::string& db) {
    Connection connection(db);
    connection.Execute("SET TIME ZONE 'Asia/Shanghai'");
    std::map<std::string, std::string> figures;
    for (const std::string view : {"judged", "module_days", "yield_by_day", "module_groups",
                                   "yield_by_hour", "failures_by_step", "record_steps"}) {
        figures[view] =
            connection
                .Execute("SELECT count(*) || ' ' || coalesce(md5(string_agg(v::text, '|' ORDER BY "
                         "v::text)), '') FROM " +
                         view + " v")
                .values.at(0)
                .at(0);
    }
    figures["records"] = connection
                             .Execute("SELECT count(*) || ' ' || md5(string_agg(r::text, '|' "
                                      "ORDER BY r.record_id)) FROM records r")
                             .values.at(0)
                             .at(0);
    figures["steps"] =
        connection
            .Execute("SELECT count(*) || ' ' || md5(string_agg(row(record_id, position, name, "
                     "kind, expected, measured, low_limit, high_limit, unit, verdict, "
                     "response_ms, measured_text)::text, '|' ORDER BY record_id, position)) "
                     "FROM steps")
            .values.at(0)
            .at(0);
    return figures;
}

long CountOf(const std::string& db, const std::string& table) {
    return Count(db, "SELECT count(*) FROM " + table);
}

// A record of a results file at `time` with a step of each verdict kind, as SendBatch takes it.
struct Sent {
    rtu::database::RecordFields fields;
    rtu::database::RecordDetail detail;
};
Sent RecordAt(const std::string& time, const std::string& serial, const std::string& verdict) {
    Sent sent;
    sent.fields = rtu::check::ResultsRows(Header() + Row(time, "ST1", serial, verdict)).at(0);
    rtu::database::StepRow reading;
    reading.name = "read 1 AIN0";
    reading.kind = "analog";
    reading.expected = "3.9 .. 4.1 V";
    reading.measured = verdict == "PASS" ? 4.0 : 4.3;
    reading.measuredText = verdict == "PASS" ? "4.000 V" : "4.300 V";
    reading.lowLimit = 3.9;
    reading.highLimit = 4.1;
    reading.unit = "V";
    reading.verdict = verdict;
    rtu::database::StepRow mode;
    mode.name = "local mode";
    mode.kind = "mode";
    mode.expected = "off";
    mode.measuredText = "off";
    mode.verdict = "PASS";
    sent.detail.steps = {mode, reading};
    sent.detail.plan = rtu::database::PlanText{std::string(64, 'a'), "plan.toml", "[analog]\n"};
    return sent;
}

std::size_t Send(const std::string& db, const std::vector<Sent>& records) {
    std::vector<rtu::database::RecordFields> fields;
    std::vector<rtu::database::RecordDetail> details;
    for (const Sent& sent : records) {
        fields.push_back(sent.fields);
        details.push_back(sent.detail);
    }
    Connection connection(db);
    return rtu::database::SendBatch(connection, fields, details).inserted;
}

QString DocText() {
    QFile file(QStringLiteral(RTU_SOURCE_DIR "/docs/database.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class DatabaseSchemaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!Port().isEmpty(), "the test server is not running (CTest fixture pg_server)");
    }

    // Months of records at several stations with retests and steps, one record far ahead: the
    // upgrade keeps each record, step and figure, the stations' privileges, and the rule that a
    // record sent again is stored once.
    void upgradeFromVersionTwoKeepsEverything() {
        const std::string db = VersionTwo("t_upgrade");
        Connection(db).ExecuteScript(
            "INSERT INTO records SELECT gen_random_uuid(), "
            "  timestamptz '2026-10-30 15:00+00' + g * interval '7 minutes 13 seconds', "
            "  'ST' || g % 3, (g % 4 + 1)::text, 'op' || g % 2, 'SN' || g / 2, 1 + g % 2, "
            "  CASE WHEN g % 2 = 0 AND g % 6 <> 0 THEN 'FAIL' WHEN g % 29 = 0 THEN 'STOPPED' "
            "       ELSE 'PASS' END, "
            "  CASE WHEN g % 2 = 0 AND g % 6 <> 0 THEN 'read 1 AIN' || g % 8 ELSE '' END, '', "
            "  'plan.toml', repeat('a', 64), 'ktw5093-station 1.3', 40, g % 3, 3.5, 'yes', "
            "  '{0,0,0,0}', ARRAY[4.0 + g % 10 / 100.0, 12.0] FROM generate_series(1, 12000) g; "
            "INSERT INTO records SELECT gen_random_uuid(), timestamptz '2041-06-01 00:00:00.5+00', "
            "  'ST9', '', 'op1', 'FUTURE', 1, 'PASS', '', '', 'p', repeat('b', 64), 's', 1, 0, "
            "  NULL, 'yes', '{}', '{}'; "
            "INSERT INTO steps (record_id, position, name, kind, expected, measured, low_limit, "
            "  high_limit, unit, verdict, response_ms, measured_text) "
            "SELECT record_id, p, 'read 1 AIN' || p, 'analog', '3.9 .. 4.1 V', 4.0, 3.9, 4.1, "
            "  'V', verdict, 2.5, '4.000 V' FROM records, generate_series(1, 3) p "
            "WHERE verdict IN ('PASS', 'FAIL')");
        GrantStationRole(db, "t_upgrade", "record_id");
        const std::map<std::string, std::string> before = Figures(db);
        QVERIFY(before.at("records").rfind("12001 ", 0) == 0);

        // A program of this release meets the older schema: it is told to upgrade.
        const std::string station = StationConninfo("t_upgrade");
        QTemporaryDir dir;
        const QString fresh = WriteFile(
            dir, "fresh.csv", Header() + Row("2027-01-02T08:00:00.250Z", "ST1", "N1", "PASS"));
        const Run older = Db(station, {"upload", "--results", fresh});
        QVERIFY2(older.exitCode == 4 && older.err.contains("ktw5093-db upgrade"),
                 qPrintable(older.err));

        const Run upgrade = Db(db, {"upgrade"});
        QVERIFY2(upgrade.exitCode == 0 && upgrade.out.contains("schema version 3 (1 step applied)"),
                 qPrintable(upgrade.out + upgrade.err));
        QCOMPARE(Figures(db), before);
        QCOMPARE(CountOf(db, "records_default"), 0L);
        QCOMPARE(Count(db, "SELECT count(*) FROM records_2041_06"), 1L);
        QCOMPARE(
            Count(db, "SELECT count(DISTINCT tableoid) FROM records WHERE time < '2027-01-01'"),
            3L);
        QCOMPARE(Count(db, "SELECT count(*) FROM steps s JOIN records r USING (record_id, time)"),
                 CountOf(db, "steps"));

        // The station role keeps what it had: a record new and one there already, each once.
        const auto old = Connection(db).Execute(
            "SELECT record_id, to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), "
            "serial, verdict FROM records WHERE station = 'ST1' ORDER BY time LIMIT 1");
        const auto& o = old.values.at(0);
        const QString both = WriteFile(dir, "both.csv",
                                       Header() + Row(o[1], "ST1", o[2], o[3], o[0]) +
                                           Row("2027-01-02T08:00:00.250Z", "ST1", "N1", "PASS"));
        for (const char* expected : {"1 new, 1 there already", "0 new, 2 there already"}) {
            const Run upload = Db(station, {"upload", "--results", both});
            QVERIFY2(upload.exitCode == 0 && upload.out.contains(expected),
                     qPrintable(upload.out + upload.err));
        }
        QCOMPARE(CountOf(db, "records"), 12002L);
        // Nor more than it had.
        Connection role(station);
        QVERIFY_THROWS_EXCEPTION(rtu::database::DatabaseError,
                                 role.Execute("SELECT serial FROM records"));
        QVERIFY_THROWS_EXCEPTION(rtu::database::DatabaseError, role.Execute("DELETE FROM steps"));
        qunsetenv("PGPASSFILE");

        // A schema newer than this program's is still refused, with the reason.
        Connection(db).Execute("INSERT INTO schema_version VALUES (4, '004-next', now(), 'x')");
        const Run newer = Db(db, {"upgrade"});
        QVERIFY2(newer.exitCode == 4 && newer.err.contains("newer than this program knows"),
                 qPrintable(newer.err));
    }

    // Records of past months and far ahead wait in the DEFAULT partition until `maintain` gives
    // them months; `prune` says what it would drop, drops whole months only with --yes, and
    // refuses a date inside a month, or while older rows still wait.
    void maintainAndPruneWithTheirCounts() {
        const std::string db = FreshDatabase("t_months");
        QCOMPARE(Db(db, {"init"}).exitCode, 0);
        // This month and the next three are made at once.
        QCOMPARE(
            Count(db, "SELECT count(*) FROM pg_inherits WHERE inhparent = 'records'::regclass"),
            5L);
        std::vector<Sent> records;
        for (int day = 1; day <= 28; day += 3) {
            char time[40];
            for (const char* month : {"10", "11", "12"}) {
                std::snprintf(time, sizeof time, "2026-%s-%02dT23:59:59.999Z", month, day);
                records.push_back(RecordAt(time, "S" + std::to_string(day), "PASS"));
            }
        }
        records.push_back(RecordAt("2026-11-30T23:59:59.999Z", "EDGE", "FAIL"));
        records.push_back(RecordAt("2038-02-03T04:05:06.789Z", "AHEAD", "PASS"));
        QCOMPARE(Send(db, records), records.size());
        QCOMPARE(CountOf(db, "records_default"), 32L);
        QCOMPARE(CountOf(db, "steps_default"), 64L);

        const Run waiting = Db(db, {"prune", "--before", "2026-12-01"});
        QVERIFY2(waiting.exitCode == 2 && waiting.err.contains("wait in the DEFAULT partition") &&
                     waiting.err.contains("ktw5093-db maintain"),
                 qPrintable(waiting.err));

        const std::map<std::string, std::string> before = Figures(db);
        const Run maintain = Db(db, {"maintain"});
        QVERIFY2(maintain.exitCode == 0, qPrintable(maintain.err));
        for (const char* said : {"month 2026-10 made, 10 records and 20 steps moved",
                                 "month 2026-11 made, 11 records "
                                 "and 22 steps moved",
                                 "month 2026-12 made, 10 records and 20 steps moved",
                                 "month 2038-02 made, 1 records and 2 steps moved"}) {
            QVERIFY2(maintain.out.contains(said), qPrintable(maintain.out));
        }
        QCOMPARE(CountOf(db, "records_default") + CountOf(db, "steps_default"), 0L);
        QCOMPARE(Figures(db), before);
        const Run again = Db(db, {"maintain"});
        QVERIFY2(again.exitCode == 0 && again.out.contains("nothing waits"), qPrintable(again.out));
        // A record sent again after its move still meets itself.
        QCOMPARE(Send(db, records), std::size_t(0));

        for (const char* date : {"2026-12-15", "2026-12", "2026-02-30"}) {
            const Run refused = Db(db, {"prune", "--before", date});
            QVERIFY2(refused.exitCode == 2 && refused.out.isEmpty(),
                     qPrintable(QString(date) + ": " + refused.err));
        }
        const Run dry = Db(db, {"prune", "--before", "2026-12-01"});
        QVERIFY2(dry.exitCode == 0 &&
                     dry.out.contains("would drop 2 months (2026-10 to 2026-11) before "
                                      "2026-12-01: 21 records and 42 steps") &&
                     dry.out.contains("--yes"),
                 qPrintable(dry.out + dry.err));
        QCOMPARE(CountOf(db, "records"), 32L);

        // The station's role may insert, not make or drop months.
        GrantStationRole(db, "t_months", "record_id, time");
        const std::string station = StationConninfo("t_months");
        for (const QStringList& args : {QStringList{"maintain", "--months", "6"},
                                        QStringList{"prune", "--before", "2026-12-01", "--yes"}}) {
            const Run refused = Db(station, args);
            QVERIFY2(refused.exitCode == 4, qPrintable(args.join(' ') + ": " + refused.err));
        }
        qunsetenv("PGPASSFILE");
        QCOMPARE(CountOf(db, "records"), 32L);

        const Run prune = Db(db, {"prune", "--before", "2026-12-01", "--yes"});
        QVERIFY2(prune.exitCode == 0 &&
                     prune.out.contains("dropped 2 months (2026-10 to 2026-11) before 2026-12-01: "
                                        "21 records and 42 steps"),
                 qPrintable(prune.out + prune.err));
        QCOMPARE(CountOf(db, "records"), 11L);
        QCOMPARE(CountOf(db, "steps"), 22L);
        QCOMPARE(Count(db, "SELECT count(*) FROM pg_class WHERE relname LIKE '%2026_1_' "
                           "AND relname NOT LIKE '%2026_12'"),
                 0L);
        QCOMPARE(Count(db, "SELECT count(*) FROM yield_by_day"), 11L);

        // A station that sends its whole results file again does not bring the months back;
        // the next prune reaches further.
        QCOMPARE(Send(db, records), std::size_t(0));
        QCOMPARE(CountOf(db, "records") + CountOf(db, "records_default"), 11L);
        const Run earlier = Db(db, {"prune", "--before", "2026-11-01", "--yes"});
        QVERIFY2(earlier.exitCode == 0 && earlier.out.contains("dropped no month"),
                 qPrintable(earlier.out + earlier.err));
        const Run further = Db(db, {"prune", "--before", "2027-01-01", "--yes"});
        QVERIFY2(further.exitCode == 0 &&
                     further.out.contains("dropped 1 month (2026-12) before 2027-01-01: 10 "
                                          "records and 20 steps"),
                 qPrintable(further.out + further.err));
        QCOMPARE(Send(db, records), std::size_t(0));
        QCOMPARE(CountOf(db, "records"), 1L);
        QCOMPARE(Send(db, {RecordAt("2027-01-02T08:00:00.001Z", "N1", "PASS")}), std::size_t(1));
    }

    // A transaction that inserts records says so to a listener (the line's live page) once,
    // however many rows; the page then reads what arrived since its watermark.
    void newRecordsAreAnnounced() {
        const std::string db = FreshDatabase("t_notify");
        Initialised(db);
        PGconn* listener = PQconnectdb(db.c_str());
        QCOMPARE(PQstatus(listener), CONNECTION_OK);
        PQclear(PQexec(listener, "LISTEN ktw5093_records"));
        QCOMPARE(Send(db, {RecordAt("2027-01-02T08:00:00.001Z", "N1", "PASS"),
                           RecordAt("2027-01-02T08:00:00.002Z", "N2", "PASS")}),
                 std::size_t(2));
        int notices = 0;
        for (int wait = 0; wait < 50 && notices == 0; ++wait) {
            PQconsumeInput(listener);
            while (PGnotify* notify = PQnotifies(listener)) {
                notices += std::string(notify->relname) == "ktw5093_records" ? 1 : 0;
                PQfreemem(notify);
            }
            QTest::qWait(20);
        }
        PQfinish(listener);
        QCOMPARE(notices, 1);
        // The watermark's index is there for the page's "what arrived since".
        QCOMPARE(Count(db, "SELECT count(*) FROM pg_indexes WHERE tablename = 'records' AND "
                           "indexdef LIKE '%(received_at)%'"),
                 1L);
    }

    // Every SQL block of docs/database.md, run as it stands against records that its questions
    // find (a serial SN12345, today's tests, a failed reading this week): each statement runs,
    // and each question gets an answer.
    void everyQueryOfTheDocsRuns() {
        const QString doc = DocText();
        QVERIFY(!doc.isEmpty());
        const std::string db = FreshDatabase("t_docs");
        Initialised(db);
        const auto now = std::chrono::system_clock::now();
        QVERIFY(Send(db, {RecordAt("2026-12-15T10:30:05Z", "SN12345", "PASS"),
                          RecordAt(rtu::check::RecordTimeText(now - std::chrono::milliseconds(20)),
                                   "SN12345", "FAIL"),
                          RecordAt(rtu::check::RecordTimeText(now - std::chrono::milliseconds(10)),
                                   "SN12345", "PASS")}) == 3);
        const QRegularExpression block("```sql\\n(.*?)```",
                                       QRegularExpression::DotMatchesEverythingOption);
        int statements = 0;
        Connection connection(db);
        for (auto match = block.globalMatch(doc); match.hasNext();) {
            const QString sql = match.next().captured(1);
            for (QString statement : sql.split(QRegularExpression(";\\s*(\\n|$)"))) {
                statement = statement.trimmed();
                if (statement.isEmpty()) {
                    continue;
                }
                ++statements;
                try {
                    const auto rows = connection.Execute(statement.toStdString());
                    if (statement.startsWith("SELECT")) {
                        QVERIFY2(!rows.values.empty(), qPrintable("no answer: " + statement));
                    }
                } catch (const rtu::database::DatabaseError& error) {
                    QFAIL(qPrintable(statement + "\n" + error.what()));
                }
            }
        }
        QVERIFY2(statements >= 8, qPrintable(QString::number(statements)));
    }
};

QTEST_GUILESS_MAIN(DatabaseSchemaTest)

#include "tst_databaseschema.moc"
