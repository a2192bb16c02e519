// The line database against a real PostgreSQL 15 server (scripts/pg-test-server, started by the
// CTest fixture): the schema and its administration, each record stored once however often and
// by however many it is sent, a server stopped in the middle, a refused record set aside, a
// clear reason for each fault, and the yield views giving the station's figures.
#include "checkprogram.h"
#include "pgserver.h"

#include "database/upload.h"

#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/resultsupgrade.h"
#include "check/sha256.h"
#include "database/connection.h"
#include "database/schema.h"

#include <QProcess>
#include <QtTest>

#include <fstream>
#include <set>
#include <sstream>

using namespace checkprogram;
using namespace pgserver;
using rtu::database::Connection;

class DatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!Port().isEmpty(), "the test server is not running (CTest fixture pg_server)");
    }

    void adminCreatesUpgradesAndShows() {
        const std::string db = FreshDatabase("t_admin");
        const Run init = Db(db, {"init"});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        QVERIFY2(init.out.contains(
                     QString("schema version %1").arg(rtu::database::KnownSchemaVersion())),
                 qPrintable(init.out));
        const Run again = Db(db, {"init"});
        QCOMPARE(again.exitCode, 2);
        QVERIFY2(again.err.contains("ktw5093-db upgrade"), qPrintable(again.err));
        const Run upgrade = Db(db, {"upgrade"});
        QCOMPARE(upgrade.exitCode, 0);
        QVERIFY2(upgrade.out.contains("0 steps applied"), qPrintable(upgrade.out));
        const Run status = Db(db, {"status"});
        QCOMPARE(status.exitCode, 0);
        QVERIFY2(status.out.contains(
                     QString("schema version: %1").arg(rtu::database::KnownSchemaVersion())),
                 qPrintable(status.out));
        QVERIFY(status.out.contains("database t_admin"));
        QVERIFY(status.out.contains("user postgres"));
        QVERIFY2(status.out.contains("stations: 0"), qPrintable(status.out));

        // The stations seen, each with its last record.
        QTemporaryDir dir;
        const std::string last = rtu::check::NewRecordId();
        const QString path = WriteFile(dir, "line.csv",
                                       Header() + Row("2026-12-15T10:30:05Z", "ST1", "A", "PASS") +
                                           Row("2026-12-15T11:30:05Z", "ST1", "B", "FAIL", last) +
                                           Row("2026-12-15T09:00:00Z", "ST2", "C", "PASS"));
        QCOMPARE(Db(db, {"upload", "--results", path}).exitCode, 0);
        const Run seen = Db(db, {"status"});
        QVERIFY2(seen.out.contains("stations: 2"), qPrintable(seen.out));
        QVERIFY2(seen.out.contains("ST1: 2 records, the last at 2026-12-15 11:30:05 UTC: B FAIL "
                                   "(record_id " +
                                   QString::fromStdString(last) + ")"),
                 qPrintable(seen.out));
        QVERIFY2(seen.out.contains("ST2: 1 records, the last at 2026-12-15 09:00:00 UTC: C PASS"),
                 qPrintable(seen.out));
    }

    // A database of the first schema: every program but the administration command refuses it
    // and says to upgrade; the upgrade applies the rest, and the records go in with their steps.
    void anOlderSchemaIsUpgradedByTheAdministratorOnly() {
        const std::string db = FreshDatabase("t_older");
        {
            Connection connection(db);
            connection.ExecuteScript("CREATE TABLE schema_version (version integer PRIMARY KEY, "
                                     "name text NOT NULL, applied_at timestamptz NOT NULL "
                                     "DEFAULT now(), software text NOT NULL)");
            connection.ExecuteScript(std::string(rtu::database::SchemaSteps().front().sql));
            connection.Execute("INSERT INTO schema_version VALUES (1, '001-records', now(), 'x')");
        }
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const CheckRun refused =
            check.Run({"--port", module.Link(), "--serial", "S1", "--database",
                       QString::fromStdString(db), "--csv", check.FilePath("check.csv")});
        QVERIFY2(refused.exitCode == 0 && refused.err.contains("older than this program") &&
                     refused.err.contains("ktw5093-db upgrade"),
                 qPrintable(refused.err));
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 0L);

        const Run upgrade = Db(db, {"upgrade"});
        const QString applied = QString("(%1 step").arg(rtu::database::KnownSchemaVersion() - 1);
        QVERIFY2(upgrade.exitCode == 0 && upgrade.out.contains(applied),
                 qPrintable(upgrade.out + upgrade.err));
        const Run upload = Db(db, {"upload", "--results", check.FilePath("check.csv")});
        QVERIFY2(upload.exitCode == 0 && upload.out.contains("1 new"), qPrintable(upload.err));
        QVERIFY(Count(db, "SELECT count(*) FROM record_steps WHERE serial = 'S1'") > 0);
    }

    // The check program sends each step with the limits it was judged by and the plan's text
    // once; the same record read back from its results file (ktw5093-db upload) tells the same
    // reading steps, without the relay walk's and the response times the file does not keep.
    void stepsShowTheLimitsTheyWereJudgedBy() {
        const std::string db = FreshDatabase("t_steps");
        Initialised(db);
        ModuleOnPty module(GoodModuleWith({"--ain", "1=12.2"})); // AIN1 above 12.1: FAIL
        CheckProgram check;
        const QString csv = check.FilePath("check.csv");
        for (const char* serial : {"S1", "S2"}) {
            const CheckRun run = check.Run({"--port", module.Link(), "--serial", serial, "--csv",
                                            csv, "--database", QString::fromStdString(db)});
            QVERIFY2(run.exitCode == 1 && run.err.isEmpty(), qPrintable(run.err));
        }
        Connection connection(db);
        const auto ain1 = connection.Execute(
            "SELECT kind, expected, measured, measured_text, low_limit, high_limit, unit, verdict, "
            "response_ms > 0 FROM record_steps WHERE serial = 'S1' AND name = 'read 1 AIN1'");
        QCOMPARE(ain1.values.size(), std::size_t(1));
        QCOMPARE(ain1.values[0],
                 (std::vector<std::string>{"analog", "11.9 .. 12.1", "12.2", "12.200", "11.9",
                                           "12.1", "", "FAIL", "t"}));
        QVERIFY(ain1.nulls[0][6]); // the plan gives no unit
        const auto readBack = connection.Execute(
            "SELECT kind, measured IS NULL, measured_text, verdict FROM record_steps "
            "WHERE serial = 'S1' AND name = 'relay 2 on DO'");
        QCOMPARE(readBack.values.at(0),
                 (std::vector<std::string>{"read-back", "t", "0 1 0 0", "PASS"}));
        // Every step once, in the order they ran, and the plan's bytes once for both records.
        const long steps = Count(db, "SELECT count(*) FROM steps");
        QCOMPARE(steps % 2, 0L);
        QVERIFY(steps > 2 * 30);
        QCOMPARE(Count(db, "SELECT count(*) FROM record_steps WHERE serial = 'S1' AND position = 1 "
                           "AND name = 'local mode'"),
                 1L);
        const auto plans = connection.Execute("SELECT sha256, content FROM plans");
        QCOMPARE(plans.values.size(), std::size_t(1));
        QCOMPARE(plans.values[0][1], FileText(check.PlanPath()));
        QCOMPARE(plans.values[0][0], rtu::check::Sha256Hex(FileText(check.PlanPath())));

        // Sent again from the file: nothing doubled.
        QCOMPARE(Db(db, {"upload", "--results", csv}).exitCode, 0);
        QCOMPARE(Count(db, "SELECT count(*) FROM steps"), steps);
        QCOMPARE(Count(db, "SELECT count(*) FROM plans"), 1L);

        // Read back from the file into another database: the reading steps as the check judged
        // them; the walk and the response times are not in a results file.
        const std::string other = FreshDatabase("t_steps_file");
        Initialised(other);
        QCOMPARE(Db(other, {"upload", "--results", csv}).exitCode, 0);
        const std::string readings =
            "SELECT record_id, position, name, kind, expected, measured, measured_text, "
            "low_limit, high_limit, unit, verdict FROM steps WHERE kind IN ('analog', 'digital') "
            "ORDER BY 1, 2";
        auto fromCheck = connection.Execute(readings).values;
        auto fromFile = Connection(other).Execute(readings).values;
        QCOMPARE(fromFile.size(), std::size_t(2 * 2 * 12)); // two records of two reads
        for (auto& row : fromCheck) {
            row[1] = {}; // the check's positions count the steps before the reads too
        }
        for (auto& row : fromFile) {
            row[1] = {};
        }
        QCOMPARE(fromFile, fromCheck);
        QCOMPARE(Count(other, "SELECT count(*) FROM steps WHERE response_ms IS NOT NULL"), 0L);
        QCOMPARE(Count(other, "SELECT count(*) FROM plans"), 1L);
    }

    // An operator's step is a step like a measured one: kind ask, the answer, a typed value's
    // number and limits, the time taken; sent by the check and read back from its file alike.
    void operatorStepsAreStepsOfTheRecord() {
        const std::string db = FreshDatabase("t_asks");
        Initialised(db);
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check(QString(kFixturePlan) +
                           "[[ask]]\nname = \"DO1 lamp\"\ntext = \"继电器1的指示灯亮了吗？\"\n"
                           "answer = \"yes-no\"\nexpect = \"yes\"\nwhile_relay = 1\n"
                           "[[ask]]\nname = \"24V\"\ntext = \"端子电压\"\nanswer = \"value\"\n"
                           "limits = [23.5, 24.5]\nunit = \"V\"\n");
        const QString csv = check.FilePath("check.csv");
        const CheckRun run = check.Run({"--port", module.Link(), "--serial", "S1", "--operator",
                                        "OP7", "--csv", csv, "--database",
                                        QString::fromStdString(db), "--answer", "DO1 lamp=no",
                                        "--answer", "24V=24.25"});
        QVERIFY2(run.exitCode == 1 && run.err.isEmpty(),
                 qPrintable(QString::number(run.exitCode) + run.err));
        const std::string asks =
            "SELECT name, kind, expected, measured, measured_text, low_limit, high_limit, unit, "
            "verdict, response_ms IS NOT NULL FROM steps WHERE kind = 'ask' ORDER BY name";
        const std::vector<std::vector<std::string>> expected{
            {"24V", "ask", "23.5 .. 24.5 V", "24.25", "24.25 V", "23.5", "24.5", "V", "PASS", "t"},
            {"DO1 lamp", "ask", "yes", "", "no", "", "", "", "FAIL", "t"}};
        QCOMPARE(Connection(db).Execute(asks).values, expected);
        QCOMPARE(Count(db, "SELECT count(*) FROM records WHERE operator = 'OP7'"), 1L);

        const std::string other = FreshDatabase("t_asks_file");
        Initialised(other);
        QCOMPARE(Db(other, {"upload", "--results", csv}).exitCode, 0);
        QCOMPARE(Connection(other).Execute(asks).values, expected);
    }

    // Sent twice, in several batches, before and after the file's rewrite, and its .bak too:
    // every record once.
    void eachRecordIsStoredOnce() {
        const std::string db = FreshDatabase("t_once");
        Initialised(db);
        QTemporaryDir dir;
        std::string text = Header();
        for (int i = 0; i < 1200; ++i) {
            text += Row("2026-12-15T10:30:05Z", "ST1", "SN" + std::to_string(i),
                        i % 7 == 0 ? "FAIL" : "PASS");
        }
        const QString path = WriteFile(dir, "line.csv", text);
        for (const char* round : {"first", "again"}) {
            const Run upload = Db(db, {"upload", "--results", path});
            QVERIFY2(upload.exitCode == 0, qPrintable(round + upload.err));
            QVERIFY2(upload.out.contains(QString(round) == "first" ? "1200 new" : "0 new"),
                     qPrintable(upload.out));
        }
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 1200L);
        QCOMPARE(StoredIds(db), FileIds(path));

        // A file of the previous release: its records' identities come from their lines.
        std::string previous = rtu::check::CsvLine(rtu::check::PreviousRecordColumns(1));
        for (const char* serial : {"OLD1", "OLD2", "OLD2"}) {
            std::vector<std::string> fields{"2026-12-14T08:00:00Z",
                                            "ST1",
                                            "",
                                            "op7",
                                            serial,
                                            "",
                                            "PASS",
                                            "",
                                            "p.toml",
                                            std::string(64, 'b'),
                                            "ktw5093-check 1.3",
                                            "40",
                                            "0",
                                            "3.2",
                                            "yes"};
            fields.resize(rtu::check::PreviousRecordColumns(1).size(), "1");
            previous += rtu::check::CsvLine(fields);
        }
        const QString old = WriteFile(dir, "old.csv", previous);
        QCOMPARE(Db(db, {"upload", "--results", old}).exitCode, 0);
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 1203L);
        QVERIFY(!rtu::check::UpgradeResultsFile(old.toStdString()).empty());
        const Run after = Db(db, {"upload", "--results", old, "--results", old + ".bak"});
        QVERIFY2(after.exitCode == 0, qPrintable(after.err));
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 1203L);
        QCOMPARE(Count(db, "SELECT count(*) FROM records WHERE serial = 'OLD2'"), 2L);
    }

    // A PC whose environment names another client encoding (PGCLIENTENCODING, as a Chinese
    // Windows set up for an older tool may have) still stores the records' UTF-8 texts whole.
    void chineseTextsArriveWholeWhateverTheClientEncoding() {
        const std::string db = FreshDatabase("t_encoding");
        Initialised(db);
        QTemporaryDir dir;
        const std::string station = "三号线-站2";
        const std::string serial = "模块-0042";
        const QString path = WriteFile(
            dir, "line.csv", Header() + Row("2026-12-15T10:30:05Z", station, serial, "PASS"));
        qputenv("PGCLIENTENCODING", "GBK");
        const Run upload = Db(db, {"upload", "--results", path});
        qunsetenv("PGCLIENTENCODING");
        QVERIFY2(upload.exitCode == 0, qPrintable(upload.err));
        Connection connection(db);
        const auto stored = connection.Execute("SELECT station, serial FROM records").values;
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(stored.at(0).at(0)), QString::fromStdString(station));
        QCOMPARE(QString::fromStdString(stored.at(0).at(1)), QString::fromStdString(serial));
    }

    // Two uploads of overlapping files at once and two check programs sending their own
    // records: the database holds the union of the files, each record once.
    void twoWritersAtOnceStoreTheUnionOnce() {
        const std::string db = FreshDatabase("t_writers");
        Initialised(db);
        QTemporaryDir dir;
        std::string shared;
        for (int i = 0; i < 600; ++i) {
            shared += Row("2026-12-15T10:30:05Z", "ST1", "SN" + std::to_string(i), "PASS");
        }
        std::string a = Header() + shared;
        std::string b = Header() + shared;
        for (int i = 0; i < 300; ++i) {
            a += Row("2026-12-15T11:00:00Z", "ST2", "A" + std::to_string(i), "PASS");
            b += Row("2026-12-15T11:00:00Z", "ST3", "B" + std::to_string(i), "FAIL");
        }
        const QString pathA = WriteFile(dir, "a.csv", a);
        const QString pathB = WriteFile(dir, "b.csv", b);
        QProcess* first = StartDb(db, {"upload", "--batch", "50", "--results", pathA});
        QProcess* second = StartDb(db, {"upload", "--batch", "50", "--results", pathB});
        ModuleOnPty moduleA(GoodModuleWith({}));
        ModuleOnPty moduleB(GoodModuleWith({}));
        CheckProgram checkA;
        CheckProgram checkB;
        const QString csvA = checkA.FilePath("check.csv");
        const QString csvB = checkB.FilePath("check.csv");
        for (int round = 0; round < 2; ++round) {
            checkA.Start({"--port", moduleA.Link(), "--serial", "CA", "--csv", csvA, "--database",
                          QString::fromStdString(db)});
            checkB.Start({"--port", moduleB.Link(), "--serial", "CB", "--csv", csvB, "--database",
                          QString::fromStdString(db)});
            const CheckRun runA = checkA.Finish();
            const CheckRun runB = checkB.Finish();
            QVERIFY2(runA.exitCode == 0 && runA.err.isEmpty(), qPrintable(runA.err));
            QVERIFY2(runB.exitCode == 0 && runB.err.isEmpty(), qPrintable(runB.err));
        }
        const Run doneA = Finish(first);
        const Run doneB = Finish(second);
        QVERIFY2(doneA.exitCode == 0, qPrintable(doneA.err));
        QVERIFY2(doneB.exitCode == 0, qPrintable(doneB.err));

        std::set<std::string> expected;
        for (const QString& path : {pathA, pathB, csvA, csvB}) {
            const std::set<std::string> ids = FileIds(path);
            expected.insert(ids.begin(), ids.end());
        }
        QCOMPARE(expected.size(), std::size_t(600 + 300 + 300 + 2 + 2));
        QCOMPARE(StoredIds(db), expected);
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), long(expected.size()));
    }

    // The server stopped in the middle of a line's work: the checks give their verdicts as
    // without a database, each record is kept in its file, none is lost; with no file the
    // check says the record was kept nowhere. Once the server is back the upload brings each
    // record once.
    void serverStoppedAndStartedAgain() {
        const std::string db = FreshDatabase("t_stopped");
        Initialised(db);
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        const QStringList toDatabase{"--database", QString::fromStdString(db)};
        QCOMPARE(check
                     .Run(QStringList{"--port", module.Link(), "--serial", "S1", "--csv", csv} +
                          toDatabase)
                     .exitCode,
                 0);
        QVERIFY(ServerScript("stop"));
        const CheckRun kept = check.Run(
            QStringList{"--port", module.Link(), "--serial", "S2", "--csv", csv} + toDatabase);
        const CheckRun nowhere =
            check.Run(QStringList{"--port", module.Link(), "--serial", "S3"} + toDatabase);
        const Run upload = Db(db, {"upload", "--results", csv});
        QVERIFY(ServerScript("start"));
        QVERIFY2(kept.exitCode == 0, qPrintable(kept.err));
        QVERIFY2(kept.VerdictLine() == "PASS", qPrintable(kept.out));
        QVERIFY2(kept.err.contains("was not sent to the database") &&
                     kept.err.contains("ktw5093-db upload") && kept.err.contains(csv),
                 qPrintable(kept.err));
        QCOMPARE(nowhere.exitCode, 6);
        QVERIFY2(nowhere.err.contains("was not kept anywhere") &&
                     nowhere.err.contains("cannot connect to the database"),
                 qPrintable(nowhere.err));
        QCOMPARE(upload.exitCode, 4);
        QVERIFY2(upload.err.contains("cannot connect to the database"), qPrintable(upload.err));

        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 1L);
        const Run drained = Db(db, {"upload", "--results", csv});
        QVERIFY2(drained.exitCode == 0, qPrintable(drained.err));
        QVERIFY2(drained.out.contains("2 records, 1 new, 1 there already"),
                 qPrintable(drained.out));
        QCOMPARE(StoredIds(db), FileIds(csv));
    }

    // The server restarted in the middle of an upload: the upload connects again, asks which
    // records the server holds now and sends the rest, each once.
    void anUploadGoesOnThroughARestart() {
        const std::string db = FreshDatabase("t_restart");
        Initialised(db);
        QTemporaryDir dir;
        std::string text = Header();
        for (int i = 0; i < 6000; ++i) {
            text += Row("2026-12-15T10:30:05Z", "ST1", "R" + std::to_string(i), "PASS");
        }
        const QString path = WriteFile(dir, "line.csv", text);
        QProcess* upload = StartDb(db, {"upload", "--batch", "1", "--results", path});
        QTRY_VERIFY_WITH_TIMEOUT(Count(db, "SELECT count(*) FROM records") > 100, kRunTimeoutMs);
        QVERIFY(ServerScript("stop"));
        QVERIFY(ServerScript("start"));
        const Run done = Finish(upload);
        QVERIFY2(done.exitCode == 0, qPrintable(done.err));
        QVERIFY2(done.err.contains("trying again in 1 s") && done.err.contains("connected again"),
                 qPrintable(done.err));
        QVERIFY2(done.out.contains("6000 records, "), qPrintable(done.out));
        QCOMPARE(StoredIds(db), FileIds(path));
    }

    // A record the server refuses for what is in it is named with the reason; the records
    // after it go in.
    void aRefusedRecordIsSetAside() {
        const std::string db = FreshDatabase("t_refused");
        Initialised(db);
        QTemporaryDir dir;
        const std::string bad = rtu::check::NewRecordId();
        const QString path =
            WriteFile(dir, "line.csv",
                      Header() + Row("2026-12-15T10:30:05Z", "ST1", "SN1", "PASS") +
                          Row("2026-12-15T10:31:05Z", "ST1", "SN2", "PASS", bad, "4.0x") +
                          Row("2026-12-15T10:32:05Z", "ST1", "SN3", "PASS"));
        const Run upload = Db(db, {"upload", "--results", path});
        QCOMPARE(upload.exitCode, 5);
        QVERIFY2(upload.err.contains("record " + QString::fromStdString(bad) +
                                     " refused by the server") &&
                     upload.err.contains("4.0x"),
                 qPrintable(upload.err));
        QVERIFY2(upload.out.contains("3 records, 2 new, 0 there already, 1 refused"),
                 qPrintable(upload.out));
        QCOMPARE(Count(db, "SELECT count(*) FROM records WHERE serial IN ('SN1', 'SN3')"), 2L);
    }

    // Mended: "--database URL" after the subcommand was refused ("The following arguments
    // were not expected"); it is taken on either side, as users type it. KTW5093_DATABASE names
    // no server here, so only the option given can have found the database.
    void databaseOptionOnEitherSideOfTheSubcommand_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("before") << QStringList{"--database", "DB"} << QStringList{};
        QTest::newRow("after") << QStringList{} << QStringList{"--database", "DB"};
        QTest::newRow("after, quiet") << QStringList{} << QStringList{"--database", "DB", "-q"};
    }
    void databaseOptionOnEitherSideOfTheSubcommand() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        const std::string db = FreshDatabase("t_either_side");
        Initialised(db);
        QTemporaryDir dir;
        const QString path = WriteFile(
            dir, "line.csv", Header() + Row("2026-12-15T10:30:05Z", "ST1", "SN1", "PASS"));
        before.replaceInStrings(QRegularExpression("^DB$"), QString::fromStdString(db));
        after.replaceInStrings(QRegularExpression("^DB$"), QString::fromStdString(db));
        const Run upload = Db("host=no-such-host.invalid dbname=x user=x",
                              before + QStringList{"upload", "--results", path} + after);
        QVERIFY2(upload.exitCode == 0, qPrintable(upload.err));
        QCOMPARE(upload.out.isEmpty(), after.contains("-q"));
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 1L);
    }

    // A results file that cannot be read (a folder, a path that is not there) is an input
    // error: a timer's upload must not report it as done.
    void aResultsPathThatIsNoFileIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "line"
                                << "is a folder";
        QTest::newRow("missing") << "gone.csv"
                                 << "cannot read it";
    }
    void aResultsPathThatIsNoFileIsRefused() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const std::string db = FreshDatabase("t_nofile");
        Initialised(db);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("line"));
        const Run upload = Db(db, {"upload", "--results", dir.filePath(name)});
        QCOMPARE(upload.exitCode, 2);
        QVERIFY2(upload.err.contains(dir.filePath(name) + ": " + reason), qPrintable(upload.err));
        QVERIFY2(!upload.out.contains("records"), qPrintable(upload.out));
    }

    // Each fault a clear reason, in the administration command and the check program alike,
    // and no password shown.
    void eachFaultHasAClearReason_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("setup");
        const QString tcp = QString("host=127.0.0.1 port=%1 dbname=t_faults ").arg(Port());
        QTest::newRow("wrong password") << tcp + "user=ktw5093_station password=not-the-secret-42"
                                        << "password authentication failed"
                                        << "";
        QTest::newRow("unknown host") << "host=no-such-host.invalid dbname=t_faults user=x"
                                      << "no-such-host.invalid"
                                      << "";
        QTest::newRow("no schema") << QString::fromStdString(Super("t_faults")) << "ktw5093-db init"
                                   << "drop";
        QTest::newRow("newer schema")
            << QString::fromStdString(Super("t_faults")) << "newer than this program knows"
            << "newer";
        QTest::newRow("not a connection string") << "host=x dbname"
                                                 << "not valid"
                                                 << "";
        // The standby alone: no server that takes writes, a connection fault.
        QTest::newRow("only the standby")
            << QString::fromStdString(StandbySuper("t_faults")) << "read-only"
            << "standby";
    }
    void eachFaultHasAClearReason() {
        QFETCH(QString, database);
        QFETCH(QString, reason);
        QFETCH(QString, setup);
        const std::string db = FreshDatabase("t_faults");
        if (setup == "newer") {
            Initialised(db);
            Connection(db).Execute("INSERT INTO schema_version (version, name, software) "
                                   "VALUES (99, '099-future', 'a later release')");
        }
        if (setup == "standby") {
            Initialised(db);
            QTRY_VERIFY_WITH_TIMEOUT(OnTheStandby("t_faults"), kRunTimeoutMs);
        }
        QTemporaryDir dir;
        const QString path =
            WriteFile(dir, "line.csv", Header() + Row("2026-12-15T10:30:05Z", "ST1", "S", "PASS"));
        const Run upload = Db(database.toStdString(), {"upload", "--results", path});
        QVERIFY2(upload.exitCode == 4 || upload.exitCode == 2, qPrintable(upload.err));
        QVERIFY2(!upload.err.contains("refused"), qPrintable(upload.err));
        QVERIFY2(upload.err.contains(reason), qPrintable(upload.err));
        QVERIFY(!upload.err.contains("not-the-secret-42"));

        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const CheckRun run =
            check.Run({"--port", module.Link(), "--serial", "S1", "--database", database});
        if (setup.isEmpty() && reason == "not valid") {
            QCOMPARE(run.exitCode, 2); // refused before the module is touched
            QCOMPARE(module.Counters().modeSwitches, 0L);
        } else {
            QCOMPARE(run.exitCode, 6);
            QVERIFY2(run.VerdictLine() == "PASS", qPrintable(run.out));
        }
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY(!run.err.contains("not-the-secret-42"));
    }

    // A string naming the standby first writes to the primary; a standby reached for writing
    // (a session that is read-only) is a connection fault, never a record refused.
    void aStandbyIsPassedOverForWriting() {
        const std::string db = FreshDatabase("t_standby");
        Initialised(db);
        QTRY_VERIFY_WITH_TIMEOUT(OnTheStandby("t_standby"), kRunTimeoutMs);
        const std::string both = "host=" + ServerDir().toStdString() + "," +
                                 ServerDir().toStdString() +
                                 " port=" + StandbyPort().toStdString() + "," +
                                 Port().toStdString() + " dbname=t_standby user=postgres";
        QCOMPARE(QString::fromStdString(Connection(both).HostAndPort()),
                 ServerDir() + ":" + Port());
        QTemporaryDir dir;
        const QString path = WriteFile(dir, "line.csv",
                                       Header() + Row("2026-12-15T10:30:05Z", "ST1", "S1", "PASS") +
                                           Row("2026-12-15T10:30:06Z", "ST1", "S2", "PASS"));
        const Run upload = Db(both, {"upload", "--results", path});
        QVERIFY2(upload.exitCode == 0, qPrintable(upload.err));
        QCOMPARE(StoredIds(db), FileIds(path));
        // A standby written to all the same (a string without the attribute, read-only).
        Connection standby(StandbySuper("t_standby"), nullptr, rtu::database::Session::Read);
        try {
            rtu::database::SendBatch(standby, rtu::check::ResultsRows(FileText(path)));
            QFAIL("a standby took a write");
        } catch (const rtu::database::DatabaseError& error) {
            QCOMPARE(error.What(), rtu::database::DatabaseError::Kind::Connection);
            QVERIFY2(QString(error.what()).contains("read-only"), error.what());
        }
    }

    // The station's role: it may insert records, read the schema version and which records are
    // there (ON CONFLICT reads the key: record_id and time), nothing else. Version 3's upgrade
    // gives `time` to a role that had `record_id` alone, as granted before.
    void theStationRoleMayInsertAndNothingElse_data() {
        QTest::addColumn<QString>("columns");
        QTest::newRow("the grants of docs/database.md") << "record_id, time";
    }
    void theStationRoleMayInsertAndNothingElse() {
        QFETCH(QString, columns);
        const std::string db = FreshDatabase("t_role");
        Initialised(db);
        Connection(db).ExecuteScript("GRANT CONNECT ON DATABASE t_role TO ktw5093_station; "
                                     "GRANT USAGE ON SCHEMA public TO ktw5093_station; "
                                     "GRANT SELECT ON schema_version TO ktw5093_station; "
                                     "GRANT INSERT ON records, steps, plans TO ktw5093_station; "
                                     "GRANT SELECT (" +
                                     columns.toStdString() + ") ON records TO ktw5093_station");
        const std::string station =
            "host=127.0.0.1 port=" + Port().toStdString() + " dbname=t_role user=ktw5093_station";
        qputenv("PGPASSFILE", (ServerDir() + "/pgpass").toUtf8());
        QTemporaryDir dir;
        const QString path =
            WriteFile(dir, "line.csv", Header() + Row("2026-12-15T10:30:05Z", "ST1", "S", "PASS"));
        for (int round = 0; round < 2; ++round) {
            const Run upload = Db(station, {"upload", "--results", path});
            QVERIFY2(upload.exitCode == 0, qPrintable(upload.err));
        }
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 1L);
        // A record with its steps and plan, twice: the role needs no more than INSERT for them.
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        for (int round = 0; round < 2; ++round) {
            const CheckRun run = check.Run({"--port", module.Link(), "--serial", "R1", "--csv",
                                            check.FilePath("check.csv"), "--database",
                                            QString::fromStdString(station)});
            QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), qPrintable(run.err));
        }
        const Run again = Db(station, {"upload", "--results", check.FilePath("check.csv")});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY(Count(db, "SELECT count(*) FROM steps") > 2 * 30);
        QCOMPARE(Count(db, "SELECT count(*) FROM plans"), 1L);
        Connection connection(station);
        QVERIFY_THROWS_EXCEPTION(rtu::database::DatabaseError,
                                 connection.Execute("DELETE FROM records"));
        QVERIFY_THROWS_EXCEPTION(rtu::database::DatabaseError,
                                 connection.Execute("UPDATE records SET verdict = 'PASS'"));
        QVERIFY_THROWS_EXCEPTION(rtu::database::DatabaseError,
                                 connection.Execute("SELECT serial FROM records"));
        // Its status says what it may see, and what to run instead.
        const Run status = Db(station, {"status"});
        QVERIFY2(status.exitCode == 0, qPrintable(status.err));
        QVERIFY2(status.out.contains("schema version") && status.out.contains("records: 3\n") &&
                     status.out.contains("the user ktw5093_station may add records") &&
                     !status.err.contains("permission denied"),
                 qPrintable(status.out + status.err));
        qunsetenv("PGPASSFILE");
    }

    // The cases of docs/station.md, one station's day each: the view's figures are the
    // station's.
    void yieldViewsGiveTheStationsFigures_data() {
        QTest::addColumn<QStringList>("verdicts"); // serial:verdict in order; '-' yesterday
        QTest::addColumn<int>("tested");
        QTest::addColumn<int>("passed");
        QTest::addColumn<double>("firstPass");
        QTest::addColumn<double>("final");
        QTest::newRow("A: FAIL, PASS; B: PASS")
            << QStringList{"A:FAIL", "A:PASS", "B:PASS"} << 2 << 2 << 0.5 << 1.0;
        QTest::newRow("A: PASS, FAIL") << QStringList{"A:PASS", "A:FAIL"} << 1 << 0 << 1.0 << 0.0;
        QTest::newRow("A: FAIL, FAIL, PASS")
            << QStringList{"A:FAIL", "A:FAIL", "A:PASS"} << 1 << 1 << 0.0 << 1.0;
        QTest::newRow("A: FAIL yesterday, PASS today")
            << QStringList{"-A:FAIL", "A:PASS"} << 1 << 1 << 1.0 << 1.0;
        QTest::newRow("stopped and refused judge nothing")
            << QStringList{"A:STOPPED", "A:PASS", "B:REFUSED", "B:LINE ERROR", "B:FAIL"} << 2 << 1
            << 0.5 << 0.5;
    }
    void yieldViewsGiveTheStationsFigures() {
        QFETCH(QStringList, verdicts);
        QFETCH(int, tested);
        QFETCH(int, passed);
        QFETCH(double, firstPass);
        QFETCH(double, final);
        const std::string db = FreshDatabase("t_yield");
        Initialised(db);
        QTemporaryDir dir;
        std::string text = Header();
        int minute = 0;
        for (const QString& entry : verdicts) {
            const bool yesterday = entry.startsWith('-');
            const QStringList parts = entry.mid(yesterday ? 1 : 0).split(':');
            char time[32];
            std::snprintf(time, sizeof time, "2026-12-%02dT10:%02d:00Z", yesterday ? 14 : 15,
                          minute++);
            text += Row(time, "ST1", parts[0].toStdString(), parts[1].toStdString());
        }
        const QString path = WriteFile(dir, "line.csv", text);
        QCOMPARE(Db(db, {"upload", "--results", path}).exitCode, 0);
        Connection connection(db);
        connection.Execute("SET TIME ZONE 'UTC'");
        const auto rows = connection.Execute(
            "SELECT tested, passed, first_pass_yield, final_yield FROM yield_by_day "
            "WHERE station = 'ST1' AND day = '2026-12-15'");
        QCOMPARE(rows.values.size(), std::size_t(1));
        QCOMPARE(std::stoi(rows.values[0][0]), tested);
        QCOMPARE(std::stoi(rows.values[0][1]), passed);
        QCOMPARE(std::stod(rows.values[0][2]), firstPass);
        QCOMPARE(std::stod(rows.values[0][3]), final);
        const auto hourly =
            connection.Execute("SELECT sum(tested) FROM yield_by_hour WHERE day = '2026-12-15'");
        QCOMPARE(std::stoi(hourly.values[0][0]), tested);
    }
};

QTEST_GUILESS_MAIN(DatabaseTest)

#include "tst_database.moc"
