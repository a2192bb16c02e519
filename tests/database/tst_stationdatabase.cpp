// The station window with --database against the real test server and a virtual module on a
// pseudo-terminal: a module tested reaches the database once and the status bar says so; with
// the server stopped the verdict shows as ever, the bar counts the record waiting and why, and
// once the server is back the record arrives.
#include "pgserver.h"

#include "checkprogram.h"
#include "moduleonpty.h"
#include "socketmodules.h"
#include "station/window/qtchinese.h"
#include "stationwindowfixture.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

using namespace stationwindowfixture;

namespace {

// The forwarder pauses up to a minute between tries while the server is away.
constexpr int kSyncTimeoutMs = 120000;

// The tool tip must not carry it; the test server lets the superuser in without one.
const std::string kPassword = "not-to-be-shown";

// Set in the environment of the station this test starts and kills: its folder and database.
constexpr const char* kChildFolder = "KTW5093_STATION_DATABASE_CHILD";
constexpr const char* kChildDatabase = "KTW5093_STATION_DATABASE_CHILD_DB";
constexpr int kKilledRunModules = 3;

StationOptions OptionsIn(const QString& folder, const QString& port, const std::string& db) {
    StationOptions options;
    options.planPath = folder.toStdString() + "/plan.toml";
    options.line.port = port.toStdString();
    options.resultsPath = folder.toStdString() + "/line.csv";
    options.station = "bench-1";
    options.operatorId = "E1042";
    options.database = db;
    return options;
}

// The station this test kills: tests modules while the server is away, says so, then goes on
// forwarding until it is killed.
int RunStationToBeKilled(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!LoadQtChinese(app)) {
        return 1;
    }
    ModuleOnPty sim({"--still"});
    StationWindow window(OptionsIn(qEnvironmentVariable(kChildFolder), sim.Link(),
                                   qEnvironmentVariable(kChildDatabase).toStdString()));
    window.show();
    for (int i = 1; i <= kKilledRunModules; ++i) {
        QSignalSpy shown(&window, &StationWindow::outcomeShown);
        QTest::keyClicks(window.SerialEdit(), QString("SN-KILL-%1").arg(i));
        QTest::keyClick(window.SerialEdit(), Qt::Key_Return);
        if (shown.isEmpty() && !shown.wait(kRunTimeoutMs)) {
            return 1;
        }
    }
    QTextStream(stdout) << "READY" << Qt::endl;
    return app.exec(); // until SIGKILL
}

QString Bar(const Station& station) {
    return station.window->DatabaseStatus()->text();
}

long Stored(const std::string& db, const std::string& serial) {
    return pgserver::Count(db, "SELECT count(*) FROM records WHERE serial = '" + serial + "'");
}

} // namespace

class StationDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(LoadQtChinese(*qApp));
        QVERIFY2(!pgserver::Port().isEmpty(), "the test server is not running");
    }

    void aTestedModuleReachesTheDatabaseOnce() {
        const std::string db = pgserver::FreshDatabase("s_synced");
        pgserver::Initialised(db);
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        QCOMPARE(station.window->DatabaseStatus(), nullptr); // without --database: as ever
        station.options.database = db + " password=" + kPassword;
        station.Open();
        QVERIFY(station.window->DatabaseStatus() != nullptr);
        QVERIFY(station.Scan("SN-DB-1"));
        QCOMPARE(station.window->CurrentState(), StationWindow::State::Pass);
        QTRY_COMPARE_WITH_TIMEOUT(Bar(station), T("数据库：已同步"), kSyncTimeoutMs);
        QCOMPARE(Stored(db, "SN-DB-1"), 1L);
        QCOMPARE(pgserver::StoredIds(db), pgserver::FileIds(station.Csv()));
        const QString tip = station.window->DatabaseStatus()->toolTip();
        QVERIFY2(tip.contains(pgserver::ServerDir()) && tip.contains("s_synced") &&
                     tip.contains("postgres"),
                 qPrintable(tip));
        QVERIFY2(!tip.contains(QString::fromStdString(kPassword)), qPrintable(tip));

        // A restart of the station sends nothing twice.
        station.Open();
        QVERIFY(station.Scan("SN-DB-2"));
        QTRY_COMPARE_WITH_TIMEOUT(Stored(db, "SN-DB-2"), 1L, kSyncTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(Bar(station), T("数据库：已同步"), kSyncTimeoutMs);
        QCOMPARE(pgserver::Count(db, "SELECT count(*) FROM records"), 2L);
        QCOMPARE(pgserver::StoredIds(db), pgserver::FileIds(station.Csv()));
    }

    void theServerAwayDelaysNoVerdictAndTheRecordFollows() {
        const std::string db = pgserver::FreshDatabase("s_away");
        pgserver::Initialised(db);
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        station.options.database = db;
        station.Open();
        QVERIFY(pgserver::ServerScript("stop"));
        bool away = true;
        const auto back = qScopeGuard([&away] {
            if (away) {
                pgserver::ServerScript("start"); // for the tests after this one
            }
        });
        QVERIFY(station.Scan("SN-DB-3"));
        QCOMPARE(station.window->CurrentState(), StationWindow::State::Pass);
        QCOMPARE(pgserver::FileIds(station.Csv()).size(), std::size_t(1)); // kept locally at once
        QTRY_VERIFY_WITH_TIMEOUT(Bar(station).startsWith(T("数据库：待上传 1 条（")),
                                 kSyncTimeoutMs);
        const QString waiting = Bar(station);
        QVERIFY2(waiting.contains(T("cannot connect to the database")) &&
                     waiting.endsWith(T(" 秒后重试）")),
                 qPrintable(waiting));
        // libpq's reason runs over two lines; the status bar has one
        QVERIFY2(!waiting.contains('\n') && !waiting.contains('\t'), qPrintable(waiting));
        QVERIFY(pgserver::ServerScript("start"));
        away = false;
        QTRY_COMPARE_WITH_TIMEOUT(Bar(station), T("数据库：已同步"), kSyncTimeoutMs);
        QCOMPARE(Stored(db, "SN-DB-3"), 1L);
    }

    // Two stations of four sockets and two check programs writing to one database at once:
    // the database holds the union of their results files, each record once.
    void twoStationsAndTwoCheckProgramsStoreTheUnionOnce() {
        const std::string db = pgserver::FreshDatabase("s_union");
        pgserver::Initialised(db);
        ModuleOnPty moduleA(checkprogram::GoodModuleWith({}));
        ModuleOnPty moduleB(checkprogram::GoodModuleWith({}));
        checkprogram::CheckProgram checkA;
        checkprogram::CheckProgram checkB;
        const QString csvA = checkA.FilePath("check.csv");
        const QString csvB = checkB.FilePath("check.csv");
        const QString conninfo = QString::fromStdString(db);
        SocketModules modulesOf[2] = {
            SocketModules({{"--still"}, {"--still"}, {"--still"}, {"--still"}}),
            SocketModules({{"--still"}, {"--still"}, {"--still"}, {"--still"}})};
        std::vector<std::unique_ptr<Station>> stations;
        for (int n = 0; n < 2; ++n) {
            auto station = std::make_unique<Station>(QString());
            station->window.reset();
            station->options.line.port.reset();
            for (const QString& link : modulesOf[n].Links()) {
                station->options.sockets.push_back(link.toStdString());
            }
            station->options.station = "line-" + std::to_string(n + 1);
            station->options.database = db;
            station->Open();
            stations.push_back(std::move(station));
        }
        for (int round = 0; round < 2; ++round) {
            checkA.Start({"--port", moduleA.Link(), "--serial", "CA", "--csv", csvA, "--database",
                          conninfo});
            checkB.Start({"--port", moduleB.Link(), "--serial", "CB", "--csv", csvB, "--database",
                          conninfo});
            std::vector<std::unique_ptr<QSignalSpy>> shown;
            for (int n = 0; n < 2; ++n) {
                StationWindow& window = *stations[n]->window;
                shown.push_back(
                    std::make_unique<QSignalSpy>(&window, &StationWindow::outcomeShown));
                for (int k = 0; k < 4; ++k) {
                    QTest::keyClicks(window.SerialEdit(k),
                                     QString("SN-%1-%2-%3").arg(n + 1).arg(k + 1).arg(round));
                    QTest::keyClick(window.SerialEdit(k), Qt::Key_Return);
                }
            }
            for (const auto& spy : shown) {
                QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 4, kRunTimeoutMs);
            }
            const checkprogram::CheckRun runA = checkA.Finish();
            const checkprogram::CheckRun runB = checkB.Finish();
            QVERIFY2(runA.exitCode == 0 && runA.err.isEmpty(), qPrintable(runA.err));
            QVERIFY2(runB.exitCode == 0 && runB.err.isEmpty(), qPrintable(runB.err));
        }
        for (const auto& station : stations) {
            QTRY_COMPARE_WITH_TIMEOUT(Bar(*station), T("数据库：已同步"), kSyncTimeoutMs);
        }
        std::set<std::string> files;
        for (const QString& csv : {stations[0]->Csv(), stations[1]->Csv(), csvA, csvB}) {
            const std::set<std::string> ids = pgserver::FileIds(csv);
            files.insert(ids.begin(), ids.end());
        }
        QCOMPARE(files.size(), std::size_t(2 * (2 * 4 + 2)));
        QCOMPARE(pgserver::StoredIds(db), files);
        QCOMPARE(pgserver::Count(db, "SELECT count(*) FROM records"), long(files.size()));
    }

    // Each fault a clear reason in the status bar from the start, before any record, and the
    // station tests as ever.
    void eachFaultIsAClearReason_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("newer");
        const QString tcp =
            QString("host=127.0.0.1 port=%1 dbname=s_faults ").arg(pgserver::Port());
        QTest::newRow("wrong password") << tcp + "user=ktw5093_station password=not-the-secret-42"
                                        << "password authentication failed" << false;
        QTest::newRow("unknown host") << "host=no-such-host.invalid dbname=s_faults user=x"
                                      << "no-such-host.invalid" << false;
        QTest::newRow("newer schema") << QString::fromStdString(pgserver::Super("s_faults"))
                                      << "newer than this program knows" << true;
    }
    void eachFaultIsAClearReason() {
        QFETCH(QString, database);
        QFETCH(QString, reason);
        QFETCH(bool, newer);
        const std::string db = pgserver::FreshDatabase("s_faults");
        pgserver::Initialised(db);
        if (newer) {
            pgserver::Connection(db).Execute("INSERT INTO schema_version (version, name, "
                                             "software) VALUES (99, '099-future', 'later')");
        }
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        station.options.database = database.toStdString();
        station.Open();
        QTRY_VERIFY_WITH_TIMEOUT(Bar(station).startsWith(T("数据库：待上传 0 条（")),
                                 kSyncTimeoutMs);
        QVERIFY2(Bar(station).contains(reason), qPrintable(Bar(station)));
        QVERIFY(!Bar(station).contains("not-the-secret-42"));
        QVERIFY(station.Scan("SN-FAULT"));
        QCOMPARE(station.window->CurrentState(), StationWindow::State::Pass);
        QTRY_VERIFY_WITH_TIMEOUT(Bar(station).startsWith(T("数据库：待上传 1 条（")),
                                 kSyncTimeoutMs);
        QVERIFY2(Bar(station).contains(reason), qPrintable(Bar(station)));
    }

    // A real station process killed with SIGKILL as soon as its batch is seen committed, and
    // started again: nothing twice, and the records keep the steps the killed station sent with
    // them. The forwarder notes what it sent in memory only, so to the station started again a
    // kill anywhere between the commit and that note is this one: it asks the database.
    void killedAfterTheCommitAndStartedAgainSendsNothingTwice() {
        const std::string db = pgserver::FreshDatabase("s_killed");
        pgserver::Initialised(db);
        QTemporaryDir dir;
        WriteTestPlan(dir);
        QVERIFY(pgserver::ServerScript("stop")); // the backlog builds up: one batch when back
        bool away = true;
        const auto back = qScopeGuard([&away] {
            if (away) {
                pgserver::ServerScript("start");
            }
        });
        QProcess station;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildFolder, dir.path());
        environment.insert(kChildDatabase, QString::fromStdString(db));
        QVERIFY(QDir(dir.path()).mkdir("tmp")); // what a killed program leaves behind
        environment.insert("TMPDIR", dir.filePath("tmp"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        station.setProcessEnvironment(environment);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QCoreApplication::applicationFilePath(), {});
        const auto killed = qScopeGuard([&station] {
            if (station.state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(station.processId()), SIGKILL);
                station.waitForFinished(kSyncTimeoutMs);
            }
        });
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += station.readAllStandardOutput()).contains("READY\n"),
                                 4 * kRunTimeoutMs);
        QVERIFY(pgserver::ServerScript("start"));
        away = false;
        const QString csv = dir.filePath("line.csv");
        QTRY_VERIFY_WITH_TIMEOUT(pgserver::Count(db, "SELECT count(*) FROM records") > 0,
                                 kSyncTimeoutMs);
        QCOMPARE(::kill(static_cast<pid_t>(station.processId()), SIGKILL), 0);
        QVERIFY(station.waitForFinished(kSyncTimeoutMs));
        QCOMPARE(station.exitStatus(), QProcess::CrashExit);
        QCOMPARE(pgserver::Count(db, "SELECT count(*) FROM records"), long(kKilledRunModules));
        const long steps = pgserver::Count(db, "SELECT count(*) FROM steps");
        // The relay walk's read-backs are in no results file: they came from the station.
        QCOMPARE(pgserver::Count(db, "SELECT count(DISTINCT record_id) FROM steps "
                                     "WHERE kind = 'read-back' AND response_ms IS NOT NULL"),
                 long(kKilledRunModules));

        ModuleOnPty sim({"--still"});
        auto again = std::make_unique<StationWindow>(OptionsIn(dir.path(), sim.Link(), db));
        again->show();
        QSignalSpy shown(again.get(), &StationWindow::outcomeShown);
        QTest::keyClicks(again->SerialEdit(), "SN-KILL-AFTER");
        QTest::keyClick(again->SerialEdit(), Qt::Key_Return);
        QVERIFY(shown.wait(kRunTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(again->DatabaseStatus()->text(), T("数据库：已同步"),
                                  kSyncTimeoutMs);
        QCOMPARE(pgserver::Count(db, "SELECT count(*) FROM records"), long(kKilledRunModules) + 1);
        QCOMPARE(pgserver::StoredIds(db), pgserver::FileIds(csv));
        QCOMPARE(pgserver::Count(db, "SELECT count(*) FROM steps WHERE record_id IN (SELECT "
                                     "record_id FROM records WHERE serial <> 'SN-KILL-AFTER')"),
                 steps);
    }

    // A record the server refuses for its content is shown with the reason and set aside; the
    // record after it arrives.
    void aRefusedRecordIsShownWithItsReason() {
        const std::string db = pgserver::FreshDatabase("s_refused");
        pgserver::Initialised(db);
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        station.window.reset();
        pgserver::WriteFile(station.dir, "line.csv",
                            pgserver::Header() +
                                pgserver::Row("2026-12-15T10:31:05Z", "bench-1", "BAD", "PASS",
                                              rtu::check::NewRecordId(), "4.0x") +
                                pgserver::Row("2026-12-15T10:32:05Z", "bench-1", "GOOD", "PASS"));
        station.options.database = db;
        station.Open();
        QTRY_VERIFY_WITH_TIMEOUT(Bar(station).startsWith(T("数据库：已同步；1 条被拒收，已搁置（")),
                                 kSyncTimeoutMs);
        QVERIFY2(Bar(station).contains(T("4.0x")), qPrintable(Bar(station)));
        QVERIFY(station.window->DatabaseStatus()->toolTip().contains(T("line.csv.refused")));
        QCOMPARE(Stored(db, "GOOD"), 1L);
        QCOMPARE(Stored(db, "BAD"), 0L);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildFolder)) {
        return RunStationToBeKilled(argc, argv);
    }
    QApplication app(argc, argv);
    StationDatabaseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationdatabase.moc"
