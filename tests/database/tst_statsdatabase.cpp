// `ktw5093-check stats --database` against a real PostgreSQL 15 server (scripts/pg-test-server,
// started by the CTest fixture): the figures of the line database's records are those of the
// results file they were uploaded from, under every filter, a filter's text never changing the
// query; an unreachable server, a database without the schema and a wrong use refused.
#include "checkprogram.h"
#include "pgserver.h"

#include "check/plan.h"
#include "check/recordid.h"
#include "check/recordlayout.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace checkprogram;
using namespace pgserver;

namespace {

// One read and two analog channels, matching the RecordColumns(1) and the two reading fields in
// ModuleRow. Raising the number of reads here means changing the row layout there too.
constexpr const char* kPlanText =
    "[analog]\n"
    "AIN0 = [3.9, 4.1]\n"
    "AIN1 = { low = 11.9, high = 12.1, unit = \"V\", marginal = 10 }\n"
    "[timing]\nreads = 1\nresponse_ms = 200\nretries = 2\n";

// What differs from one generated row to the next. Station, socket and ofThePlan are what the
// filters select by; the pass flag alone decides the verdict, whatever the readings are.
struct Module {
    std::string station;
    std::string socket;
    std::string serial;
    bool pass = true;
    bool ofThePlan = true; // judged by kPlanText's version, else by another one
};

// Builds one CSV line of the results file without running a check. The minute gives the time, the
// marginal mark and the readings, so the same minute and module give the same line except for the
// record id, which is new on each call.
std::string ModuleRow(int minute, const Module& module, const std::string& planSha256) {
    using rtu::check::RecordColumn;
    // Every column starts as "0", so those not set below, the relay columns among them, still hold
    // a value.
    std::vector<std::string> fields(rtu::check::RecordColumns(1).size(), "0");
    const auto set = [&](RecordColumn column, std::string value) {
        fields[static_cast<std::size_t>(column)] = std::move(value);
    };
    char time[32];
    // Minutes count from 08:00 and carry into the hour: 147 gives 8 + 2 = 10 and 27, so 10:27:00.
    std::snprintf(time, sizeof time, "2026-12-15T%02d:%02d:00Z", 8 + minute / 60, minute % 60);
    set(RecordColumn::Time, time);
    set(RecordColumn::Station, module.station);
    set(RecordColumn::Socket, module.socket);
    set(RecordColumn::Operator, "op7");
    set(RecordColumn::Serial, module.serial);
    set(RecordColumn::Attempt, "1");
    set(RecordColumn::Verdict, module.pass ? "PASS" : "FAIL");
    set(RecordColumn::FirstFailure, module.pass ? "" : "read 1 AIN1");
    set(RecordColumn::Marginal, minute % 7 == 3 ? "AIN1" : "");
    set(RecordColumn::Plan, "plan.toml");
    set(RecordColumn::PlanSha256, module.ofThePlan ? planSha256 : std::string(64, 'b'));
    set(RecordColumn::Software, "ktw5093-station 1.3");
    set(RecordColumn::Requests, "40");
    set(RecordColumn::SlowestResponseMs, "3.2");
    set(RecordColumn::RelaysRestored, "yes");
    set(RecordColumn::RecordId, rtu::check::NewRecordId());
    // The readings follow the fixed and the relay columns, AIN0 first and AIN1 next to it.
    const std::size_t firstRead = rtu::check::kFixedColumns + rtu::check::kRelayColumns;
    // A slow climb with a scatter of its own per minute, so that every window has other figures.
    fields[firstRead] = std::to_string(4.0 + 0.001 * (minute % 5));
    // Minute 12 gives 11.95 + 0.024 = 11.974 and its retest at minute 13 gives 11.95 + 0.026 -
    // 0.003 = 11.973. First tests fall on multiples of 3, so the subtracted part only moves the
    // retests.
    fields[firstRead + 1] = std::to_string(11.95 + 0.002 * minute - 0.003 * (minute % 3));
    return rtu::check::CsvLine(fields);
}

// The check program's stats table without its first line, which names the source.
QString Figures(const CheckRun& run) {
    // The source line differs between a file and a database by design; dropping it lets the
    // remaining text be compared as a whole.
    return run.out.section(QLatin1Char('\n'), 1);
}

CheckRun Stats(const QStringList& args) {
    return RunCheckProgram(QStringList{"stats"} + args);
}

} // namespace

class StatsDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    // Sets up what the later slots only read: the plan, a results file of 60 records and a
    // database holding the same records. Qt runs no test slot when a check in here fails.
    void initTestCase() {
        QVERIFY2(!Port().isEmpty(), "the test server is not running (CTest fixture pg_server)");
        QVERIFY(m_dir.isValid());
        m_plan = WriteFile(m_dir, "plan.toml", kPlanText);
        // The hash is taken from the plan file as written, so the rows that carry it are the ones
        // the --plan filter finds when given that file.
        const std::string sha = rtu::check::LoadPlanFile(m_plan.toStdString()).sha256;
        std::string file = Header();
        const char* const stations[] = {"L1", "L2"};
        const char* const sockets[] = {"A", "B"};
        for (int minute = 0; minute < 150; minute += 3) {
            // n runs from 0 to 49. Station changes with every module and socket with every second
            // one, so each station and socket pair occurs: n = 0 to 3 give L1 A, L2 A, L1 B, L2 B.
            const int n = minute / 3;
            // Every fifth module fails and is tested again (the same serial) a minute later.
            const Module module{stations[n % 2], sockets[(n / 2) % 2], "KTW-" + std::to_string(n),
                                n % 5 != 4, n % 4 != 3};
            file += ModuleRow(minute, module, sha);
            if (!module.pass) {
                // The retest keeps serial, station, socket and plan. Minutes advance by 3, so
                // minute + 1 never meets the next module and the file stays in time order. The 10
                // retests bring 50 modules to 60 records.
                Module retest = module;
                retest.pass = true;
                file += ModuleRow(minute + 1, retest, sha);
            }
        }
        m_results = WriteFile(m_dir, "results.csv", file);
        m_database = FreshDatabase("t_stats");
        Initialised(m_database);
        const Run upload = Db(m_database, {"upload", "--results", m_results});
        QVERIFY2(upload.exitCode == 0, qPrintable(upload.err));
    }

    // The counts are worked out from the loop in initTestCase and include retests; changing that
    // loop means working them out again. L1 has 25 even n plus 5 retests, 30 in all. Socket B has
    // 24 plus 4, 28 in all.
    void sameFiguresAsTheResultsFile_data() {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<int>("modules");
        QTest::newRow("the last 50") << QStringList{} << 50;
        QTest::newRow("every one") << QStringList{"--last", "0"} << 60;
        QTest::newRow("station") << QStringList{"--station", "L1", "--last", "0"} << 30;
        QTest::newRow("socket") << QStringList{"--socket", "B", "--last", "0"} << 28;
        // 09:00 is minute 60, so n from 20 to 49 remain: 30 modules and 6 retests. That is below
        // the window of 50 that holds without --last.
        QTest::newRow("since") << QStringList{"--since", "2026-12-15T09:00:00Z"} << 36;
        // n % 4 == 3 is judged by another plan, which takes away 12 modules and 2 retests: 60 - 14
        // = 46.
        QTest::newRow("plan") << QStringList{"--plan", "PLAN", "--last", "0"} << 46;
        // L2 with socket A leaves n % 4 == 1, 13 modules and 3 retests, all of this plan and this
        // day. The count then cuts these 16 to the last 5, so filtering has to come before
        // counting.
        QTest::newRow("all and a count")
            << QStringList{"--station", "L2",      "--socket",   "A",      "--plan",
                           "PLAN",      "--since", "2026-12-15", "--last", "5"}
            << 5;
        // A filter's text is a value of the query, never a part of it.
        QTest::newRow("quote in a name") << QStringList{"--station", "L1' OR '1'='1"} << 0;
    }
    void sameFiguresAsTheResultsFile() {
        QFETCH(QStringList, filters);
        QFETCH(int, modules);
        // PLAN stands for the plan file's path in the data rows; the anchors restrict the swap to
        // an argument that is exactly this word.
        filters.replaceInStrings(QRegularExpression("^PLAN$"), m_plan);
        const CheckRun file = Stats(QStringList{"--results", m_results} + filters);
        const CheckRun database =
            Stats(QStringList{"--database", QString::fromStdString(m_database)} + filters);
        QVERIFY2(file.exitCode == 0, qPrintable(file.err));
        QVERIFY2(database.exitCode == 0, qPrintable(database.err));
        QVERIFY2(database.out.startsWith("source: the database (host "), qPrintable(database.out));
        // The leading newline ties the number to the start of a line, so "5 judged modules" is not
        // found inside "45 judged modules". A filter that matches nothing is still a success with
        // exit code 0.
        const QString window = modules == 0 ? QStringLiteral("no judged modules")
                                            : QStringLiteral("\n%1 judged modules").arg(modules);
        QVERIFY2(file.out.contains(window), qPrintable(file.out));
        // The file's count was checked just above, so equal texts here prove the database's count
        // as well.
        QCOMPARE(Figures(database), Figures(file));
    }

    // Ten serials each failed and then passed within one second, the file's order the only
    // witness besides the attempts: the database orders a serial's records by attempt, so its
    // yields are the file's (first pass 0 of 10, final 10 of 10). With the milliseconds the
    // records are made with, the order across serials is the file's too, and so is every figure.
    void sameSecondFailThenPassAsTheFile_data() {
        QTest::addColumn<bool>("milliseconds");
        QTest::newRow("whole seconds (an earlier release's file)") << false;
        QTest::newRow("milliseconds") << true;
    }
    void sameSecondFailThenPassAsTheFile() {
        QFETCH(bool, milliseconds);
        std::string file = Header();
        for (int n = 0; n < 10; ++n) {
            for (const bool pass : {false, true}) {
                using rtu::check::RecordColumn;
                std::vector<std::string> fields(rtu::check::RecordColumns(1).size(), "0");
                const auto set = [&](RecordColumn column, std::string value) {
                    fields[static_cast<std::size_t>(column)] = std::move(value);
                };
                char time[40];
                // The whole-second format has no conversion, and printf ignores the surplus
                // argument. With milliseconds, serial n fails at 90n and passes at 90n + 45; the
                // last is 855, so all 20 stay within the second and in file order.
                std::snprintf(time, sizeof time,
                              milliseconds ? "2026-12-15T10:00:00.%03dZ" : "2026-12-15T10:00:00Z",
                              90 * n + (pass ? 45 : 0));
                set(RecordColumn::Time, time);
                set(RecordColumn::Station, "L1");
                set(RecordColumn::Socket, std::to_string(1 + n % 4));
                set(RecordColumn::Operator, "op7");
                set(RecordColumn::Serial, "SAME-" + std::to_string(n));
                set(RecordColumn::Attempt, pass ? "2" : "1");
                set(RecordColumn::Verdict, pass ? "PASS" : "FAIL");
                set(RecordColumn::FirstFailure, pass ? "" : "read 1 AIN1");
                set(RecordColumn::Plan, "plan.toml");
                set(RecordColumn::PlanSha256, std::string(64, 'c'));
                set(RecordColumn::Software, "ktw5093-station 1.3");
                set(RecordColumn::Requests, "40");
                set(RecordColumn::RelaysRestored, "yes");
                set(RecordColumn::RecordId, rtu::check::NewRecordId());
                const std::size_t firstRead = rtu::check::kFixedColumns + rtu::check::kRelayColumns;
                fields[firstRead] = std::to_string(4.0 + 0.003 * n);
                // Failed readings run from 12.20 to 12.29 and passed ones from 12.000 down to
                // 11.964, so a record taken in the wrong place shows in the figures.
                fields[firstRead + 1] = std::to_string(pass ? 12.0 - 0.004 * n : 12.2 + 0.01 * n);
                file += rtu::check::CsvLine(fields);
            }
        }
        const QString results = WriteFile(m_dir, "same-second.csv", file);
        const std::string database = FreshDatabase("t_same_second");
        Initialised(database);
        const Run upload = Db(database, {"upload", "--results", results});
        QVERIFY2(upload.exitCode == 0 && upload.out.contains("20 new"), qPrintable(upload.err));

        Connection connection(database);
        // The records are stamped in UTC; fixing the session's zone keeps the server's default
        // from having a say in their day.
        connection.Execute("SET TIME ZONE 'UTC'");
        const auto day = connection.Execute(
            "SELECT tested, passed, first_pass_yield, final_yield FROM yield_by_day "
            "WHERE station = 'L1' AND day = '2026-12-15'");
        QCOMPARE(day.values.size(), std::size_t(1));
        // Tested counts the 10 serials, not the 20 records. Yields are fractions: none passed
        // first, and all passed in the end.
        QCOMPARE(day.values[0], (std::vector<std::string>{"10", "10", "0", "1"}));
        // The same date at both ends has to give that day's row, so the range includes both of its
        // ends.
        const auto between =
            connection.Execute("SELECT tested, passed, first_pass_yield, final_yield FROM "
                               "yield_between('2026-12-15', '2026-12-15') WHERE station = 'L1'");
        QCOMPARE(between.values, day.values);
        // Summing makes the check independent of how the view splits its rows. Yield times tested
        // turns each fraction back into a number of modules, here 0.
        const auto hourly = connection.Execute(
            "SELECT sum(tested), sum(passed), sum(first_pass_yield * tested) FROM yield_by_hour");
        QCOMPARE(hourly.values[0], (std::vector<std::string>{"10", "10", "0"}));

        const CheckRun fromFile = Stats({"--results", results, "--last", "0"});
        const CheckRun fromDatabase =
            Stats({"--database", QString::fromStdString(database), "--last", "0"});
        QVERIFY2(fromFile.exitCode == 0 && fromDatabase.exitCode == 0,
                 qPrintable(fromFile.err + fromDatabase.err));
        // The yields (each serial's first and last verdict) in any case; every figure once the
        // times tell the order across serials too.
        const auto yieldLines = [](const CheckRun& run) {
            // Keeps the text after the yield heading and before the rules.
            return Figures(run).section("first-pass yield by hour", 1).section("\nrules:", 0, 0);
        };
        // Without the heading both extracts would be empty and compare equal; asking for "0/10"
        // first rules that out.
        QVERIFY2(yieldLines(fromFile).contains("0/10"), qPrintable(fromFile.out));
        QCOMPARE(yieldLines(fromDatabase), yieldLines(fromFile));
        if (milliseconds) {
            QCOMPARE(Figures(fromDatabase), Figures(fromFile));
        }
    }

    // An operator's typed reading has its figures like a measured channel's, the same from the
    // database as from the file.
    void typedReadingsHaveTheirFigures() {
        // Each of the four runs writes its record to the CSV file and to the database, so both
        // sources hold the same readings.
        const std::string db = FreshDatabase("t_stats_asks");
        Initialised(db);
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check(QString(kFixturePlan) +
                           "[[ask]]\nname = \"24V\"\ntext = \"端子电压\"\nanswer = \"value\"\n"
                           "limits = [23.5, 24.5]\nunit = \"V\"\n");
        const QString csv = check.FilePath("asks.csv");
        for (const char* reading : {"24.1", "23.9", "24.2", "24.0"}) {
            const CheckRun run = check.Run({"--port", module.Link(), "--csv", csv, "--database",
                                            QString::fromStdString(db), "--answer",
                                            QString("24V=") + reading});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        const QStringList plan{"--plan", check.PlanPath()};
        const CheckRun file = Stats(QStringList{"--results", csv} + plan);
        const CheckRun database = Stats(QStringList{"--database", QString::fromStdString(db)} + plan);
        QVERIFY2(file.exitCode == 0 && database.exitCode == 0, qPrintable(file.err + database.err));
        // value(0) gives an empty string when no line begins with the channel's name, so a missing
        // row fails the next check with the output shown.
        const QString row = file.out.section(QLatin1Char('\n'), 0, -1)
                                .split(QLatin1Char('\n'))
                                .filter(QRegularExpression("^24V "))
                                .value(0);
        // Four readings with the mean (24.1 + 23.9 + 24.2 + 24.0) / 4 = 24.05, next to the limits
        // of the ask.
        QVERIFY2(row.contains("23.5 .. 24.5") && row.contains(" 4 ") && row.contains("24.05"),
                 qPrintable(file.out));
        QCOMPARE(Figures(database), Figures(file));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        // A path that is never created. libpq takes an absolute path as host for a Unix socket
        // directory, so the connection fails without any network.
        const QString nowhere = m_dir.filePath("no-server");
        QTest::newRow("no server")
            << QStringList{"--database", "host=" + nowhere + " user=bob password=s3cret-pw"}
            << "cannot connect";
        // The database is created but not passed to Initialised, so it has no tables to read.
        QTest::newRow("no schema")
            << QStringList{"--database", QString::fromStdString(FreshDatabase("t_stats_empty"))}
            << "records";
        QTest::newRow("both sources")
            << QStringList{"--results", m_results, "--database", "host=" + nowhere} << "excludes";
        QTest::newRow("no source") << QStringList{"--last", "0"} << "--results FILE or --database";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const CheckRun run = Stats(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        // Checked for every row, though only "no server" carries the password: a connection error
        // must not repeat the connection string's secret.
        QVERIFY2(!run.err.contains("s3cret-pw"), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

private:
    QTemporaryDir m_dir;
    QString m_plan;
    QString m_results;
    // The connection string as --database takes it, not just a name.
    std::string m_database;
};

QTEST_MAIN(StatsDatabaseTest)
#include "tst_statsdatabase.moc"
