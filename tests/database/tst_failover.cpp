// A failover of the line's database under running stations and check programs, on a pair of
// servers of this test's own (a primary and its streaming standby): the standby stopped while
// the primary commits records, the primary then killed, the standby promoted. The stations go
// on without a restart and put back what the promoted standby never received; afterwards every
// record of every results file is there exactly once, and an upload of the files adds nothing.
#include "pgserver.h"

#include "checkprogram.h"
#include "database/connection.h"
#include "moduleonpty.h"
#include "socketmodules.h"
#include "station/window/qtchinese.h"
#include "stationwindowfixture.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using namespace stationwindowfixture;

namespace {

constexpr int kSyncTimeoutMs = 180000;
constexpr int kSockets = 2;

QString PairDir() {
    return QStringLiteral(RTU_PG_FAILOVER_DIR);
}

std::string On(const QString& port, const std::string& database) {
    return "host=" + PairDir().toStdString() + " port=" + port.toStdString() +
           " dbname=" + database + " user=postgres";
}

// Read from either server, the standby too.
long CountOn(const std::string& conninfo, const std::string& sql) {
    rtu::database::Connection connection(conninfo, nullptr, rtu::database::Session::Read);
    return std::stol(connection.Execute(sql).values.at(0).at(0));
}

QString Bar(const Station& station) {
    return station.window->DatabaseStatus()->text();
}
QString Tip(const Station& station) {
    return station.window->DatabaseStatus()->toolTip();
}

} // namespace

class FailoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(LoadQtChinese(*qApp)); }

    void stationsAndCheckProgramsGoOnThroughAFailover() {
        pgserver::ServerScript("remove", PairDir());
        QVERIFY(pgserver::ServerScript("start", PairDir()));
        const auto removed = qScopeGuard([] { pgserver::ServerScript("remove", PairDir()); });
        const QString primary = pgserver::PortIn(PairDir());
        const QString standby = pgserver::PortIn(PairDir() + "/standby");
        {
            rtu::database::Connection server(On(primary, "postgres"));
            server.Execute("CREATE DATABASE line");
        }
        pgserver::Initialised(On(primary, "line"));
        // The standby named first: passed over for writing, the primary written to.
        const std::string both = "host=" + PairDir().toStdString() + "," + PairDir().toStdString() +
                                 " port=" + standby.toStdString() + "," + primary.toStdString() +
                                 " dbname=line user=postgres";
        auto replayed = [&standby] {
            try {
                return CountOn(On(standby, "line"), "SELECT count(*) FROM pg_tables WHERE "
                                                    "tablename = 'schema_version'") == 1;
            } catch (const rtu::database::DatabaseError&) {
                return false; // the database itself not replayed yet
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(replayed(), kSyncTimeoutMs);
        QCOMPARE(QString::fromStdString(rtu::database::Connection(both).HostAndPort()),
                 PairDir() + ":" + primary);

        ModuleOnPty moduleA(checkprogram::GoodModuleWith({}));
        ModuleOnPty moduleB(checkprogram::GoodModuleWith({}));
        checkprogram::CheckProgram checkA;
        checkprogram::CheckProgram checkB;
        const QString csvA = checkA.FilePath("check.csv");
        const QString csvB = checkB.FilePath("check.csv");
        SocketModules modulesOf[2] = {SocketModules({{"--still"}, {"--still"}}),
                                      SocketModules({{"--still"}, {"--still"}})};
        std::vector<std::unique_ptr<Station>> stations;
        for (int n = 0; n < 2; ++n) {
            stations.push_back(LineStation(n + 1, modulesOf[n].Links(), both));
        }
        // What the stations' status bars said, sampled as an operator would see it.
        QStringList said[2];
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            for (int n = 0; n < 2; ++n) {
                const QString now = Bar(*stations[n]) + " | " + Tip(*stations[n]);
                if (said[n].isEmpty() || said[n].back() != now) {
                    said[n].push_back(now);
                }
            }
        });
        watch.start(100);

        // One module in each socket of each station and one in each check program.
        auto round = [&](int r, bool databaseUp) {
            const QString conninfo = QString::fromStdString(both);
            checkA.Start({"--port", moduleA.Link(), "--serial", QString("CA-%1").arg(r), "--csv",
                          csvA, "--database", conninfo});
            checkB.Start({"--port", moduleB.Link(), "--serial", QString("CB-%1").arg(r), "--csv",
                          csvB, "--database", conninfo});
            std::vector<std::unique_ptr<QSignalSpy>> shown;
            for (int n = 0; n < 2; ++n) {
                StationWindow& window = *stations[n]->window;
                shown.push_back(
                    std::make_unique<QSignalSpy>(&window, &StationWindow::outcomeShown));
                for (int k = 0; k < kSockets; ++k) {
                    QTest::keyClicks(window.SerialEdit(k),
                                     QString("SN-%1-%2-%3").arg(n + 1).arg(k + 1).arg(r));
                    QTest::keyClick(window.SerialEdit(k), Qt::Key_Return);
                }
            }
            for (const auto& spy : shown) {
                QTRY_COMPARE_WITH_TIMEOUT(spy->count(), kSockets, kRunTimeoutMs);
            }
            for (checkprogram::CheckProgram* check : {&checkA, &checkB}) {
                const checkprogram::CheckRun run = check->Finish();
                QCOMPARE(run.exitCode, 0); // a verdict, with or without the database
                QVERIFY2(databaseUp == run.err.isEmpty(), qPrintable(run.err));
            }
        };
        auto synced = [&] {
            for (const auto& station : stations) {
                QTRY_COMPARE_WITH_TIMEOUT(Bar(*station), T("数据库：已同步"), kSyncTimeoutMs);
            }
        };
        constexpr long kPerRound = 2 * kSockets + 2;

        round(0, true);
        synced();
        QCOMPARE(pgserver::Count(On(primary, "line"), "SELECT count(*) FROM records"), kPerRound);
        QTRY_COMPARE_WITH_TIMEOUT(CountOn(On(standby, "line"), "SELECT count(*) FROM records"),
                                  kPerRound, kSyncTimeoutMs);

        // Replication stopped: the primary commits what the standby never receives.
        QVERIFY(pgserver::ServerScript("stop-standby", PairDir()));
        round(1, true);
        synced();
        QCOMPARE(pgserver::Count(On(primary, "line"), "SELECT count(*) FROM records"),
                 2 * kPerRound);
        QVERIFY(pgserver::ServerScript("crash", PairDir()));
        QVERIFY(pgserver::ServerScript("start-standby", PairDir()));
        // The loss a failover brings with asynchronous replication: round 1 is not there.
        QCOMPARE(CountOn(On(standby, "line"), "SELECT count(*) FROM records"), kPerRound);

        // No server takes writes: the stations test on, and say so.
        round(2, false);
        for (int n = 0; n < 2; ++n) {
            QTRY_VERIFY_WITH_TIMEOUT(Bar(*stations[n]).contains(T("（")), kSyncTimeoutMs);
            QVERIFY2(Bar(*stations[n]).contains(T("无法连接数据库")) ||
                         Bar(*stations[n]).contains(T("数据库只读")),
                     qPrintable(Bar(*stations[n])));
        }
        QVERIFY(pgserver::ServerScript("promote", PairDir()));
        synced();
        round(3, true);
        synced();
        watch.stop();

        // The check programs' records that the failover lost, or that found no server, go in
        // from the line's upload timer (docs/database.md).
        const pgserver::Run timer = pgserver::Db(both, {"upload", "--results", csvA, csvB});
        QVERIFY2(timer.exitCode == 0, qPrintable(timer.err));

        std::set<std::string> files;
        QStringList paths{stations[0]->Csv(), stations[1]->Csv(), csvA, csvB};
        for (const QString& csv : paths) {
            const std::set<std::string> ids = pgserver::FileIds(csv);
            files.insert(ids.begin(), ids.end());
        }
        QCOMPARE(files.size(), std::size_t(4 * kPerRound));
        const std::string promoted = On(standby, "line");
        QCOMPARE(pgserver::StoredIds(promoted), files);
        QCOMPARE(pgserver::Count(promoted, "SELECT count(*) FROM records"), long(files.size()));
        // The stations said where they wrote, and the fault on the way.
        auto firstAfter = [](const QStringList& samples, qsizetype from, const QString& what) {
            for (qsizetype i = std::max(from, qsizetype(0)); from >= 0 && i < samples.size(); ++i) {
                if (samples[i].contains(what)) {
                    return i;
                }
            }
            return qsizetype(-1);
        };
        for (int n = 0; n < 2; ++n) {
            const QString joined = said[n].join('\n');
            const qsizetype wrote =
                firstAfter(said[n], 0, "host " + PairDir() + ":" + primary + ", database");
            const qsizetype fault = firstAfter(said[n], wrote, T("原因："));
            const qsizetype moved =
                firstAfter(said[n], fault, "host " + PairDir() + ":" + standby + ", database");
            QVERIFY2(wrote >= 0 && fault > wrote && moved > fault, qPrintable(joined));
            QVERIFY2(said[n].back().startsWith(T("数据库：已同步 |")) &&
                         said[n].back().contains(PairDir() + ":" + standby + ", database"),
                     qPrintable(joined));
        }
        // An upload of every file finds nothing to add.
        QStringList args{"upload"};
        for (const QString& csv : paths) {
            args << "--results" << csv;
        }
        const pgserver::Run again = pgserver::Db(both, args);
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(again.out.count(T(" 0 new,")), 4);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FailoverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failover.moc"
