// The station window with --database against the real test server and a virtual module on a
// pseudo-terminal: a module tested reaches the database once and the status bar says so; with
// the server stopped the verdict shows as ever, the bar counts the record waiting and why, and
// once the server is back the record arrives.
#include "pgserver.h"

#include "moduleonpty.h"
#include "station/window/qtchinese.h"
#include "stationwindowfixture.h"

#include <QApplication>
#include <QScopeGuard>
#include <QtTest>

using namespace stationwindowfixture;

namespace {

// The forwarder pauses up to a minute between tries while the server is away.
constexpr int kSyncTimeoutMs = 120000;

// The tool tip must not carry it; the test server lets the superuser in without one.
const std::string kPassword = "not-to-be-shown";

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
        QVERIFY(pgserver::ServerScript("start"));
        away = false;
        QTRY_COMPARE_WITH_TIMEOUT(Bar(station), T("数据库：已同步"), kSyncTimeoutMs);
        QCOMPARE(Stored(db, "SN-DB-3"), 1L);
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

QTEST_MAIN(StationDatabaseTest)

#include "tst_stationdatabase.moc"
