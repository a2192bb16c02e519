// The station's forwarder against the test server: the backlog drained once, a restart in the
// middle of it without a double, the server down (the reason and the growing pause shown) and
// back, a refused record set aside while the next ones go in.
#include "pgserver.h"

#include "check/sha256.h"
#include "database/upload.h"
#include "station/forwarder.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace pgserver;
using rtu::station::Forwarder;

namespace {

constexpr int kSyncTimeoutMs = 120000;

std::string Records(int count, const std::string& prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += Row("2026-12-15T10:30:05Z", "ST1", prefix + std::to_string(i),
                    i % 5 == 0 ? "FAIL" : "PASS");
    }
    return text;
}

// A record judged by the plan at `plan`, as the results file holds it.
std::string RowOfPlan(const std::string& serial, const std::string& id, const QString& plan) {
    std::string row = Row("2026-12-15T10:30:05Z", "ST1", serial, "PASS", id);
    row.replace(row.find("plan.toml"), 9, plan.toStdString());
    row.replace(row.find(std::string(64, 'a')), 64, rtu::check::Sha256Hex(FileText(plan)));
    return row;
}

void Append(const QString& path, const std::string& text) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::app);
    out << text;
}

} // namespace

class ForwarderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!Port().isEmpty(), "the test server is not running"); }

    // Part of the file is there already (sent by another program): the rest goes once, and a
    // record kept later follows at once.
    void drainsTheBacklogOnce() {
        const std::string db = FreshDatabase("f_drain");
        Initialised(db);
        QTemporaryDir dir;
        const QString part = WriteFile(dir, "part.csv", Header() + Records(100, "A"));
        const QString path = WriteFile(dir, "line.csv", FileText(part) + Records(1100, "B"));
        {
            Connection connection(db); // in this process: the test runs under ThreadSanitizer
            rtu::database::UploadRecords(connection, rtu::check::ResultsRows(FileText(part)));
        }

        Forwarder forwarder(path.toStdString(), db);
        QTRY_VERIFY_WITH_TIMEOUT(forwarder.Current().synced, kSyncTimeoutMs);
        QCOMPARE(forwarder.Current().pending, std::size_t(0));
        QVERIFY2(forwarder.Current().database.find("database f_drain") != std::string::npos,
                 forwarder.Current().database.c_str());
        QCOMPARE(StoredIds(db), FileIds(path));
        // What the database held was not sent again (ON CONFLICT would hide it at the end).
        QCOMPARE(forwarder.Current().sent, std::uint64_t(1100));

        Append(path, Records(3, "C"));
        forwarder.Wake();
        QVERIFY(!forwarder.Current().synced); // kept, not sent yet: never "synced" meanwhile
        QTRY_COMPARE_WITH_TIMEOUT(Count(db, "SELECT count(*) FROM records"), 1203L, kSyncTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(forwarder.Current().synced, kSyncTimeoutMs);
        // The next pass sends the three new ones alone.
        QCOMPARE(forwarder.Current().sent, std::uint64_t(1103));
        QCOMPARE(forwarder.Current().sentLastPass, std::uint64_t(3));
    }

    // Ended in the middle of the backlog, between batches, and started again: what was
    // committed is found there and not sent again; the rest follows.
    void aRestartInTheMiddleSendsNothingTwice() {
        const std::string db = FreshDatabase("f_restart");
        Initialised(db);
        QTemporaryDir dir;
        const QString path = WriteFile(dir, "line.csv", Header() + Records(6000, "R"));
        {
            Forwarder first(path.toStdString(), db);
            QTRY_VERIFY_WITH_TIMEOUT(Count(db, "SELECT count(*) FROM records") > 0, kSyncTimeoutMs);
        }
        const long before = Count(db, "SELECT count(*) FROM records");
        Forwarder second(path.toStdString(), db);
        QTRY_VERIFY_WITH_TIMEOUT(second.Current().synced, kSyncTimeoutMs);
        QCOMPARE(Count(db, "SELECT count(*) FROM records"), 6000L);
        QCOMPARE(StoredIds(db), FileIds(path));
        QVERIFY(before <= 6000);
        QCOMPARE(second.Current().sent, std::uint64_t(6000 - before)); // the rest, and no more
    }

    // The server down from the start: the file's records wait, counted as not yet asked about
    // (not as missing), with the reason and the time to the next try, which grows; once the
    // server is back they go in.
    void waitsForTheServerAndDrainsWhenItIsBack() {
        const std::string db = FreshDatabase("f_down");
        Initialised(db);
        QTemporaryDir dir;
        const QString path = WriteFile(dir, "line.csv", Header() + Records(40, "D"));
        QVERIFY(ServerScript("stop"));
        auto forwarder = std::make_unique<Forwarder>(path.toStdString(), db);
        QTRY_VERIFY_WITH_TIMEOUT(!forwarder->Current().reason.empty(), kSyncTimeoutMs);
        Forwarder::Status down = forwarder->Current();
        const bool started = ServerScript("start");
        QVERIFY(started);
        // Not known to be missing: they may have gone before a restart.
        QCOMPARE(down.unchecked, std::size_t(40));
        QCOMPARE(down.pending, std::size_t(0));
        QVERIFY(!down.synced);
        QVERIFY2(down.reason.find("cannot connect to the database") != std::string::npos,
                 down.reason.c_str());
        QVERIFY(down.retryIn.count() >= 1 && down.retryIn.count() <= 60);
        QTRY_VERIFY_WITH_TIMEOUT(forwarder->Current().synced, kSyncTimeoutMs);
        QCOMPARE(StoredIds(db), FileIds(path));
    }

    // Records kept while the server is away do not each bring a try: the pause after a fault
    // runs out first, so that it grows by the tries, not by the records.
    void recordsKeptWhileTheServerIsAwayWaitForThePause() {
        const std::string db = FreshDatabase("f_pause");
        Initialised(db);
        QTemporaryDir dir;
        const QString path = WriteFile(dir, "line.csv", Header() + Records(3, "P"));
        QVERIFY(ServerScript("stop"));
        const auto back = qScopeGuard([] { ServerScript("start"); });
        Forwarder forwarder(path.toStdString(), db);
        forwarder.Wake(); // no start pause
        QTRY_VERIFY_WITH_TIMEOUT(!forwarder.Current().reason.empty(), kSyncTimeoutMs);
        QElapsedTimer sinceTheFault;
        sinceTheFault.start();
        for (int i = 0; i < 5; ++i) {
            Append(path, Records(1, "Q" + std::to_string(i)));
            forwarder.Wake();
        }
        // the second try comes at the end of the first pause of 1 s, and then waits 2 s
        QTRY_VERIFY_WITH_TIMEOUT(forwarder.Current().retryIn >= std::chrono::seconds(2),
                                 kSyncTimeoutMs);
        QVERIFY2(sinceTheFault.elapsed() >= 500, QByteArray::number(sinceTheFault.elapsed()));
        QVERIFY(forwarder.Current().retryIn <= std::chrono::seconds(2));
    }

    // A record handed in with its steps is sent with them; one of the file alone with the
    // readings its row tells, judged by its plan, which is stored once.
    void stepsGoWithTheirRecord() {
        const std::string db = FreshDatabase("f_steps");
        Initialised(db);
        QTemporaryDir dir;
        const QString plan = WriteFile(dir, "plan.toml", "[analog]\nAIN0 = [3.9, 4.1]\n");
        const std::string old = rtu::check::NewRecordId();
        const QString path = WriteFile(dir, "line.csv", Header() + RowOfPlan("OLD", old, plan));
        Forwarder forwarder(path.toStdString(), db);
        QTRY_VERIFY_WITH_TIMEOUT(forwarder.Current().synced, kSyncTimeoutMs);
        Connection connection(db);
        const auto ain0 = connection.Execute(
            "SELECT position, expected, measured, low_limit, high_limit, verdict FROM steps "
            "WHERE record_id = '" +
            old + "' AND name = 'read 1 AIN0'");
        QCOMPARE(ain0.values.at(0),
                 (std::vector<std::string>{"1", "3.9 .. 4.1", "4", "3.9", "4.1", "PASS"}));
        QCOMPARE(Count(db, "SELECT count(*) FROM steps"), 12L); // one read: 8 analog, 4 digital
        // Sent again by one with more steps of it: the record keeps the steps it came with.
        rtu::database::RecordDetail more;
        more.steps.resize(20, rtu::database::StepRow{"relay 1 on", "relay", "echo", std::nullopt,
                                                     "echo", std::nullopt, std::nullopt, "", "PASS",
                                                     std::nullopt});
        rtu::database::SendBatch(connection, rtu::check::ResultsRows(FileText(path)), {more});
        QCOMPARE(Count(db, "SELECT count(*) FROM steps"), 12L);

        const std::string fresh = rtu::check::NewRecordId();
        Append(path, RowOfPlan("NEW", fresh, plan));
        rtu::database::StepRow relay;
        relay.name = "relay 1 on DO";
        relay.kind = "read-back";
        relay.expected = "1 0 0 0";
        relay.measuredText = "1 0 0 0";
        relay.verdict = "PASS";
        relay.responseMs = 4.5;
        forwarder.Wake(fresh, {{relay}, std::nullopt});
        QTRY_COMPARE_WITH_TIMEOUT(
            Count(db, "SELECT count(*) FROM steps WHERE record_id = '" + fresh + "'"), 1L,
            kSyncTimeoutMs);
        QCOMPARE(Count(db, "SELECT count(*) FROM steps WHERE response_ms = 4.5 AND "
                           "measured_text = '1 0 0 0'"),
                 1L);
        QCOMPARE(connection.Execute("SELECT content FROM plans").values,
                 (std::vector<std::vector<std::string>>{{FileText(plan)}}));
    }

    // A host that takes the connection and never answers, with a long connect timeout: closing
    // the forwarder ends the wait at once instead of waiting the timeout out.
    void closingDoesNotWaitForAHostThatDoesNotAnswer() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        const auto closeListener = qScopeGuard([listener] { ::close(listener); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(::listen(listener, 4), 0);
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const std::string silent =
            "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
            " dbname=x user=x connect_timeout=600";
        QTemporaryDir dir;
        const QString path = WriteFile(dir, "line.csv", Header() + Records(1, "S"));
        QElapsedTimer closing;
        {
            Forwarder forwarder(path.toStdString(), silent);
            forwarder.Wake();
            pollfd waiting{listener, POLLIN, 0}; // the forwarder's connection, never accepted
            QCOMPARE(::poll(&waiting, 1, kSyncTimeoutMs), 1);
            closing.start();
        }
        QVERIFY2(closing.elapsed() < 60 * 1000, qPrintable(QString::number(closing.elapsed())));
    }

    // A record the server refuses is set aside with its reason and not sent again, also after
    // a restart; the records after it arrive.
    void aRefusedRecordIsSetAsideAndTheNextArrive() {
        const std::string db = FreshDatabase("f_refused");
        Initialised(db);
        QTemporaryDir dir;
        const std::string bad = rtu::check::NewRecordId();
        const QString path = WriteFile(
            dir, "line.csv",
            Header() + Records(3, "E") +
                Row("2026-12-15T10:31:05Z", "ST1", "BAD", "PASS", bad, "4.0x") + Records(3, "F"));
        const QString refused = QString::fromStdString(Forwarder::RefusedPath(path.toStdString()));
        for (int run = 0; run < 2; ++run) {
            Forwarder forwarder(path.toStdString(), db);
            QTRY_VERIFY_WITH_TIMEOUT(forwarder.Current().synced, kSyncTimeoutMs);
            QCOMPARE(Count(db, "SELECT count(*) FROM records"), 6L);
            const std::string aside = FileText(refused);
            QCOMPARE(std::count(aside.begin(), aside.end(), '\n'), 1L); // not sent again
            QVERIFY2(aside.starts_with(bad + ",") && aside.find("4.0x") != std::string::npos,
                     aside.c_str());
        }
    }
};

QTEST_GUILESS_MAIN(ForwarderTest)

#include "tst_forwarder.moc"
