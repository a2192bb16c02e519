// The line view's parts that need no server: --listen, the users file and its hashes, the
// tables as the page and the CSV show them.
#include "lineview/server.h"
#include "lineview/tables.h"
#include "lineview/users.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace rtu::lineview;

// Feeds literal input to the address parser, the users file, the session store and the table
// builders, and compares what comes back. Each slot builds its own objects, so the slots share no
// state and can run in any order. The address cases are data-driven: Qt Test calls listen once for
// each row that listen_data adds. In the users and session slots the order of steps matters,
// because later checks rely on what earlier ones wrote or opened.
class LineViewCoreTest : public QObject {
    Q_OBJECT

private slots:
    // A port of -1 marks a text that must be refused; the host and loopback columns of such a row
    // are not looked at. Port 0 is accepted, while 65536 is one past the largest 16-bit port.
    void listen_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("default") << "127.0.0.1:8093"
                                 << "127.0.0.1" << 8093 << true;
        QTest::newRow("any port") << "127.0.0.1:0"
                                  << "127.0.0.1" << 0 << true;
        QTest::newRow("all") << "0.0.0.0:8093"
                             << "0.0.0.0" << 8093 << false;
        QTest::newRow("lan") << "192.168.1.20:80"
                             << "192.168.1.20" << 80 << false;
        QTest::newRow("ipv6 loopback") << "[::1]:8093"
                                       << "::1" << 8093 << true;
        QTest::newRow("ipv6 all") << "[::]:8093"
                                  << "::" << 8093 << false;
        QTest::newRow("name") << "localhost:9000"
                              << "localhost" << 9000 << true;
        QTest::newRow("no port") << "127.0.0.1"
                                 << "" << -1 << false;
        QTest::newRow("port too big") << "127.0.0.1:65536"
                                      << "" << -1 << false;
        QTest::newRow("port not a number") << "127.0.0.1:80x"
                                           << "" << -1 << false;
        // Without brackets the port cannot be told from the address: "::1:8093" is itself a valid
        // IPv6 address.
        QTest::newRow("bare ipv6") << "::1:8093"
                                   << "" << -1 << false;
        QTest::newRow("no host") << ":8093"
                                 << "" << -1 << false;
    }
    void listen() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, loopback);
        if (port < 0) {
            QVERIFY_THROWS_EXCEPTION(ServeError, ParseListen(text.toStdString()));
            return;
        }
        const Endpoint endpoint = ParseListen(text.toStdString());
        QCOMPARE(QString::fromStdString(endpoint.host), host);
        QCOMPARE(endpoint.port, port);
        QCOMPARE(IsLoopback(endpoint.host), loopback);
    }

    // A user's line checks its own password only; an unknown name and a wrong password alike
    // are refused; a line that is not one is named with its line.
    void usersFile() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("users").toStdString();
        {
            // The inner block destroys the stream, which flushes and closes the file before Load
            // reads it. The second user's line ends in CR LF, and its password must still match.
            std::ofstream out(path);
            out << "# line view users\n\n"
                << UserLine("meister", "geheim 密码", 1000) << "\n"
                << UserLine("zwei", "anders", 1000) << "\r\n";
        }
        const Users users = Users::Load(path);
        QCOMPARE(users.Count(), std::size_t(2));
        QVERIFY(users.Check("meister", "geheim 密码"));
        QVERIFY(users.Check("zwei", "anders"));
        QVERIFY(!users.Check("meister", "anders"));
        QVERIFY(!users.Check("meister", "geheim 密码 "));
        QVERIFY(!users.Check("niemand", "geheim 密码"));
        QVERIFY(!users.Check("", ""));
        // Two lines of the same password differ (their salts).
        QVERIFY(UserLine("a", "x", 1000) != UserLine("a", "x", 1000));
        QVERIFY_THROWS_EXCEPTION(UsersError, UserLine("a:b", "x"));
        QVERIFY_THROWS_EXCEPTION(UsersError, UserLine("", "x"));
        {
            std::ofstream out(path, std::ios::app);
            out << "kaputt:pbkdf2-sha256:1000:zz:00\n";
        }
        try {
            Users::Load(path);
            QFAIL("a broken line was taken");
        } catch (const UsersError& error) {
            QVERIFY2(QString(error.what()).contains(":5:"), error.what());
        }
        QVERIFY_THROWS_EXCEPTION(UsersError, Users::Load(dir.filePath("none").toStdString()));
    }

    void sessions() {
        Sessions sessions;
        const std::string token = sessions.Open("meister");
        QCOMPARE(token.size(), std::size_t(64));
        // value_or turns a missing session into a failed comparison instead of a read of an empty
        // optional.
        QCOMPARE(sessions.UserOf(token).value_or(""), std::string("meister"));
        QVERIFY(!sessions.UserOf(token.substr(1)));
        QVERIFY(sessions.Open("meister") != token);
        sessions.Close(token);
        QVERIFY(!sessions.UserOf(token));
    }

    // The tables: yield summed over the groups of each hour, failures most first (equal counts
    // by name), and the CSV with its mark and quoting.
    void tables() {
        LineFigures figures;
        // Hour 8 sums to 10+5=15, 8+5=13 and 9+5=14. The percentages come from these sums,
        // 13/15=86.7 and 14/15=93.3, not from averaging the groups' own rates, which would give
        // 90.0 for the first.
        figures.hours = {{"L1", 8, 10, 8, 9}, {"L2", 8, 5, 5, 5}, {"L1", 9, 4, 1, 2}};
        figures.failures = {{"L1", "read 1 AIN1", 3},
                            {"L2", "read 1 AIN1", 1},
                            {"L2", "relay 2, on DO", 4},
                            {"L1", "read 1 AIN0", 4}};
        const Table all = YieldTable(figures, "");
        QCOMPARE(all.rows.size(), std::size_t(2));
        QCOMPARE(all.rows[0],
                 (std::vector<std::string>{"08:00", "15", "13", "14", "86.7 %", "93.3 %"}));
        const Table l1 = YieldTable(figures, "L1");
        QCOMPARE(l1.rows[1],
                 (std::vector<std::string>{"09:00", "4", "1", "2", "25.0 %", "50.0 %"}));
        // Merging the groups gives "read 1 AIN1" 3+1=4, so all three steps tie at 4 and only the
        // name decides their order. The last column accumulates the shares, hence 100.0 % in the
        // final row.
        const Table pareto = ParetoTable(figures, "");
        QCOMPARE(pareto.rows.size(), std::size_t(3));
        // Steps in the station's words (equal counts ordered by the stored name).
        QCOMPARE(pareto.rows[0][0], std::string("第1次读取 AIN0"));
        QCOMPARE(pareto.rows[1][0], std::string("第1次读取 AIN1"));
        QCOMPARE(pareto.rows[2][3], std::string("100.0 %"));
        const std::string csv = CsvOf(ParetoTable(figures, "L2"));
        // rfind from position 0 tests for a prefix: the UTF-8 byte order mark must come before the
        // first heading.
        QVERIFY(csv.rfind("\xEF\xBB\xBF失败步骤,", 0) == 0);
        // In L2 the relay step has 4 of 5 failures, so its share and running total are both 80.0
        // %. The comma in its name forces the quotes, and the surrounding line breaks pin the
        // whole row.
        QVERIFY2(csv.find("\r\n\"relay 2, on DO\",4,80.0 %,80.0 %\r\n") != std::string::npos,
                 csv.c_str());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(LineViewCoreTest)
#include "tst_lineviewcore.moc"
