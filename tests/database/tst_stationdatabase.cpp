// The station window with --database against the real test server and a virtual module on a
// pseudo-terminal: a module tested reaches the database once and the status bar says so; with
// the server stopped the verdict shows as ever, the bar counts the record waiting and why, and
// once the server is back the record arrives.
#include "pgserver.h"

#include "database/upload.h"
#include "station/forwarder.h"
#include "station/forwardertext.h"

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
        QVERIFY2(waiting.startsWith(T("数据库：待上传 1 条（无法连接数据库，")) &&
                     waiting.endsWith(T(" 秒后重试）")),
                 qPrintable(waiting));
        // the whole reason in the tool tip, libpq's words and all
        const QString tip = station.window->DatabaseStatus()->toolTip();
        QVERIFY2(tip.contains(T("cannot connect to the database")), qPrintable(tip));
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
            stations.push_back(LineStation(n + 1, modulesOf[n].Links(), db));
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
        QTest::addColumn<QString>("word");   // in the bar
        QTest::addColumn<QString>("reason"); // in the tool tip
        QTest::addColumn<bool>("newer");
        const QString tcp =
            QString("host=127.0.0.1 port=%1 dbname=s_faults ").arg(pgserver::Port());
        QTest::newRow("wrong password")
            << tcp + "user=ktw5093_station password=not-the-secret-42" << T("登录被拒绝")
            << "password authentication failed" << false;
        QTest::newRow("unknown host") << "host=no-such-host.invalid dbname=s_faults user=x"
                                      << T("无法连接数据库") << "no-such-host.invalid" << false;
        QTest::newRow("newer schema")
            << QString::fromStdString(pgserver::Super("s_faults")) << T("数据库版本不符")
            << "newer than this program knows" << true;
        // Only the standby named: no server that takes writes.
        QTest::newRow("a standby alone")
            << QString::fromStdString(pgserver::StandbySuper("s_faults")) << T("数据库只读")
            << "read-only" << false;
    }
    void eachFaultIsAClearReason() {
        QFETCH(QString, database);
        QFETCH(QString, word);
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
        QCOMPARE(Bar(station), T("数据库：待上传 0 条（%1，%2 秒后重试）")
                                   .arg(word)
                                   .arg(station.window->DatabaseStatus()
                                            ->text()
                                            .section(T("，"), -1)
                                            .section(' ', 0, 0)));
        auto tip = [&station] { return station.window->DatabaseStatus()->toolTip(); };
        QVERIFY2(tip().contains(reason), qPrintable(tip()));
        QVERIFY(!tip().contains("not-the-secret-42"));
        QVERIFY(station.Scan("SN-FAULT"));
        QCOMPARE(station.window->CurrentState(), StationWindow::State::Pass);
        QTRY_VERIFY_WITH_TIMEOUT(Bar(station).startsWith(T("数据库：待上传 1 条（") + word),
                                 kSyncTimeoutMs);
        QVERIFY2(tip().contains(reason), qPrintable(tip()));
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

    // The bar's words in every state fit beside the message at 1280 px: the countdown is never
    // pushed out, whatever libpq says (its words are in the tool tip).
    void theBarsWordsFitAt1280_data() {
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("unchecked");
        QTest::addColumn<int>("setAside");
        QTest::addColumn<int>("fault");
        QTest::newRow("synced, set aside") << 0 << 0 << 12 << int(Forwarder::Fault::None);
        QTest::newRow("sending") << 123456 << 0 << 0 << int(Forwarder::Fault::None);
        for (int fault = 1; fault <= int(Forwarder::Fault::ResultsFile); ++fault) {
            QTest::addRow("fault %d, all counts", fault) << 123456 << 654321 << 12 << fault;
        }
    }
    void theBarsWordsFitAt1280() {
        QFETCH(int, pending);
        QFETCH(int, unchecked);
        QFETCH(int, setAside);
        QFETCH(int, fault);
        Forwarder::Status status;
        status.synced = pending == 0 && unchecked == 0 && fault == 0;
        status.pending = std::size_t(pending);
        status.unchecked = std::size_t(unchecked);
        status.setAside = std::size_t(setAside);
        status.setAsideReason = "ERROR: invalid input syntax for type double precision: \"4.0x\" "
                                "DETAIL: Failing row contains (" +
                                std::string(300, 'x') + ")";
        status.fault = Forwarder::Fault(fault);
        status.reason = fault == 0 ? ""
                                   : "cannot connect to the database (host " +
                                         std::string(200, 'h') + "): timeout expired";
        status.retryIn = std::chrono::seconds(60);
        const std::string db = pgserver::FreshDatabase("s_width");
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        station.options.database = db;
        station.Open();
        station.window->resize(1280, 1024);
        QLabel* label = station.window->DatabaseStatus();
        const QString text = QString::fromStdString(ForwarderStatusText(status));
        QVERIFY2(!status.synced || !text.contains(T("待上传")), qPrintable(text));
        QVERIFY2(fault == 0 || text.endsWith(T("60 秒后重试）")) || setAside > 0, qPrintable(text));
        const int width = label->fontMetrics().horizontalAdvance(text);
        // at most half the bar: the other half says where the last record went
        QVERIFY2(width <= 1280 / 2, qPrintable(QString("%1 px: %2").arg(width).arg(text)));
        QVERIFY(!text.contains("ERROR") && !text.contains("cannot"));
        const QString tip = QString::fromStdString(ForwarderToolTip(status, "/line.csv"));
        QVERIFY(fault == 0 || tip.contains(T("timeout expired")));
        QVERIFY(setAside == 0 || tip.contains(T("4.0x")));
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
        QTRY_COMPARE_WITH_TIMEOUT(Bar(station), T("数据库：已同步；1 条记录被拒收"),
                                  kSyncTimeoutMs);
        auto tip = [&station] { return station.window->DatabaseStatus()->toolTip(); };
        QVERIFY2(tip().contains(T("line.csv.refused")) && tip().contains(T("4.0x")),
                 qPrintable(tip()));
        QCOMPARE(Stored(db, "GOOD"), 1L);
        QCOMPARE(Stored(db, "BAD"), 0L);

        // Started again: the record is still aside, with its reason.
        station.Open();
        QTRY_COMPARE_WITH_TIMEOUT(Bar(station), T("数据库：已同步；1 条记录被拒收"),
                                  kSyncTimeoutMs);
        QVERIFY2(tip().contains(T("4.0x")), qPrintable(tip()));
        // Mended and put in by hand: after the next start it is no longer said to be aside.
        const QString refused =
            QString::fromStdString(Forwarder::RefusedPath(station.Csv().toStdString()));
        const std::string aside = pgserver::FileText(refused);
        {
            pgserver::Connection connection(db);
            auto rows = rtu::check::ResultsRows(pgserver::FileText(station.Csv()));
            rows.front()[rtu::check::kFixedColumns + rtu::check::kRelayColumns] = "4.0";
            rtu::database::SendBatch(connection, {rows.front()});
        }
        QCOMPARE(Stored(db, "BAD"), 1L);
        station.Open();
        QTRY_COMPARE_WITH_TIMEOUT(Bar(station), T("数据库：已同步"), kSyncTimeoutMs);
        QVERIFY2(!tip().contains(T("被拒收")), qPrintable(tip()));
        QCOMPARE(pgserver::FileText(refused), aside); // kept as it was, for the record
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
