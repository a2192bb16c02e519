// The sockets of a station with several fixtures: where they come from (command line, plan, or
// the one of today's station), their names, which socket may take which module, and the drift
// rules judged per socket.
#include "station/linestatistics.h"
#include "station/stationoptions.h"
#include "station/stationsockets.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace rtu;
using namespace rtu::station;

namespace {

// Runs the real parser on a test's argument list. The program name goes first because argv[0] is
// not an option, so an empty `args` still gives a count of 1.
ParsedStationOptions Parse(const QStringList& args) {
    std::vector<std::string> texts{"ktw5093-station"};
    for (const QString& arg : args) {
        texts.push_back(arg.toStdString());
    }
    // The pointers are taken only after `texts` is complete. Adding a string later could move the
    // others, and a short string keeps its characters inside the object, so pointers taken earlier
    // would dangle.
    std::vector<const char*> argv;
    for (const std::string& text : texts) {
        argv.push_back(text.c_str());
    }
    return ParseStationOptions(static_cast<int>(argv.size()), argv.data());
}

// An unset field gives "-" and a field set to an empty string gives "", so the two stay apart in a
// comparison.
QString Text(const std::optional<std::string>& field) {
    return field ? QString::fromStdString(*field) : QString("-");
}

// "name@port/baud/address" per socket, "-" for what is left to the plan's [line].
QStringList Shown(const std::vector<SocketSetup>& sockets) {
    // A socket without a name shows nothing before the "@", which is how the rows for a single
    // station are written: "@ttyS0/-/-".
    QStringList shown;
    for (const SocketSetup& socket : sockets) {
        shown << QString::fromStdString(socket.name) + "@" + Text(socket.line.port) + "/" +
                     Text(socket.line.baud) + "/" + Text(socket.line.address);
    }
    return shown;
}

// The first socket has a name and no address, the second an address and no name, so the rows show
// both the fallback name "2" and a field left unset. The baud of [line] is expected as "-", not
// copied into the sockets.
const char* kPlanWithSockets = R"([line]
baud = 19200
[[socket]]
name = "left"
port = "ttyUSB0"
[[socket]]
port = "ttyUSB1"
address = 2
[analog]
AIN0 = [0, 20]
)";

// "1:12.00 2:12.05 ...": the AIN1 of each module in the order kept, with its socket.
std::vector<check::ResultRecord> Modules(const QString& script) {
    std::vector<check::ResultRecord> records;
    const auto start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15};
    for (const QString& token : script.split(' ', Qt::SkipEmptyParts)) {
        check::ResultRecord record;
        // The size is read before the record is added, so the first module is at the start time,
        // the second 20 s later and the third at 40 s. The serials count the same way and never
        // repeat.
        record.time = start + std::chrono::seconds(records.size() * 20);
        record.serial = "SN-" + std::to_string(records.size());
        record.socket = token.section(':', 0, 0).toStdString();
        record.verdict = check::CheckVerdict::Pass;
        // The same text as the `sha256` given to the plan in driftRulesAreJudgedPerSocket; change
        // both together.
        record.planSha256 = "plan";
        // Only AIN1 gets a reading. The other channels hold NaN because 0 could pass for a
        // measured value.
        record.analog.fill(std::numeric_limits<float>::quiet_NaN());
        // A token that is no number becomes 0 without an error, so a slip in a script shows up as
        // a wild reading.
        record.analog[1] = token.section(':', 1).toFloat();
        records.push_back(record);
    }
    return records;
}

// "1 AIN1 rule3": the warnings as socket, channel and rule.
QStringList Shown(const std::vector<DriftWarning>& warnings) {
    QStringList shown;
    for (const DriftWarning& warning : warnings) {
        shown << QString("%1 AIN%2 rule%3")
                     .arg(QString::fromStdString(warning.socket))
                     .arg(warning.channel)
                     .arg(static_cast<int>(warning.rule));
    }
    return shown;
}

// `times` modules alternating between the sockets, each socket at its own steady level with a
// little scatter that neither rises nor falls for long.
QString Interleaved(int times, const QStringList& levels) {
    // Read round and round, the table rises over at most three points in a row: -0.0005, then 0.0
    // and 0.002 after the wrap.
    static const double kScatter[] = {0.0, 0.002, -0.001, 0.001, -0.002, 0.0015, -0.0005};
    QStringList tokens;
    for (int i = 0; i < times; ++i) {
        for (int k = 0; k < levels.size(); ++k) {
            // Each socket starts one place further into the table, so the sockets do not scatter
            // in step. With levels 12.00 and 12.05 the script begins 1:12, 2:12.052, 1:12.002,
            // 2:12.049.
            tokens << QString("%1:%2").arg(k + 1).arg(levels[k].toDouble() + kScatter[(i + k) % 7]);
        }
    }
    return tokens.join(' ');
}

} // namespace

class StationSocketsTest : public QObject {
    Q_OBJECT

private slots:
    void socketsComeFromTheCommandLineThenThePlan_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("planHasSockets");
        QTest::addColumn<QStringList>("sockets");
        QTest::newRow("one station, no sockets anywhere")
            << QStringList{"--port", "ttyS0"} << false << QStringList{"@ttyS0/-/-"};
        QTest::newRow("nothing given yet") << QStringList{} << false << QStringList{"@-/-/-"};
        QTest::newRow("--socket once is the one station")
            << QStringList{"--socket", "ttyS0"} << false << QStringList{"@ttyS0/-/-"};
        // Names come from the position, counted from 1, and the single --baud reaches all four
        // sockets. The third port uses the "=" form so that both spellings are covered.
        QTest::newRow("--socket four times")
            << QStringList{"--socket", "a", "--socket", "b",     "--socket=c",
                           "--socket", "d", "--baud",   "115200"}
            << false << QStringList{"1@a/115200/-", "2@b/115200/-", "3@c/115200/-", "4@d/115200/-"};
        QTest::newRow("the plan's sockets")
            << QStringList{} << true << QStringList{"left@ttyUSB0/-/-", "2@ttyUSB1/-/2"};
        // Address 7 fills the gap in the first socket and replaces the 2 the plan gives the
        // second; names and ports stay the plan's.
        QTest::newRow("the command line's fields win over a socket's")
            << QStringList{"--address", "7"} << true
            << QStringList{"left@ttyUSB0/-/7", "2@ttyUSB1/-/7"};
        // The plan's list is replaced as a whole: neither the name "left" nor address 2 carries
        // over.
        QTest::newRow("--socket wins over the plan's sockets")
            << QStringList{"--socket", "x", "--socket", "y"} << true
            << QStringList{"1@x/-/-", "2@y/-/-"};
        QTest::newRow("--port wins over the plan's sockets")
            << QStringList{"--port", "ttyS9"} << true << QStringList{"@ttyS9/-/-"};
    }
    void socketsComeFromTheCommandLineThenThePlan() {
        QFETCH(QStringList, args);
        QFETCH(bool, planHasSockets);
        QFETCH(QStringList, sockets);
        const ParsedStationOptions parsed = Parse(args);
        QCOMPARE(QString::fromStdString(parsed.error), QString());
        const check::CheckPlan plan = check::ParsePlanText(
            planHasSockets ? kPlanWithSockets : "[line]\nbaud = 19200\n[analog]\nAIN0 = [0, 20]\n",
            "p");
        QCOMPARE(Shown(StationSockets(parsed.options, &plan)), sockets);
        // Without sockets in the plan, a null plan must give the same result as a loaded one.
        if (!planHasSockets) {
            QCOMPARE(Shown(StationSockets(parsed.options, nullptr)), sockets);
        }
    }

    void socketOptionsRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        // Nine different ports, so the count is the only thing to refuse.
        QStringList nine;
        for (int k = 1; k <= 9; ++k) {
            nine << "--socket" << QString("ttyS%1").arg(k);
        }
        QTest::newRow("nine sockets") << nine << "at most 8";
        QTest::newRow("one port twice")
            << QStringList{"--socket", "ttyS1", "--socket", "ttyS1"} << "given twice";
        QTest::newRow("--port beside --socket")
            << QStringList{"--port", "ttyS1", "--socket", "ttyS2"} << "--port and --socket";
        QTest::newRow("empty port") << QStringList{"--socket", ""} << "must not be empty";
        QTest::newRow("no port") << QStringList{"--socket"} << "--socket";
    }
    void socketOptionsRefused() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const ParsedStationOptions parsed = Parse(args);
        // An accepted command line fails here too: its error is empty and contains none of the
        // reasons.
        QVERIFY2(QString::fromStdString(parsed.error).contains(reason), parsed.error.c_str());
    }

    // Sockets are counted from 0 on the board, so Started(1) takes the second of the four.
    void boardRefusesAModuleAlreadyInASocket() {
        SocketBoard board(4);
        QVERIFY(!board.AnyBusy());
        board.Started(1, "SN-7");
        QCOMPARE(board.Testing("SN-7"), std::optional<std::size_t>(1));
        QVERIFY(!board.Testing("SN-8"));
        QVERIFY(board.Busy(1) && !board.Busy(0) && board.AnyBusy());
        board.Finished(1);
        QVERIFY(!board.Testing("SN-7")); // tested again after its check: the repeat rule's case
        QVERIFY(!board.AnyBusy());
    }

    void nextIdleSocketGoesRound_data() {
        QTest::addColumn<QString>("busy"); // one character per socket: x busy, . idle
        QTest::addColumn<int>("started");
        QTest::addColumn<int>("next"); // -1: none
        QTest::newRow("the next one") << "x..." << 0 << 1;
        QTest::newRow("skips the busy ones") << "xxx." << 1 << 3;
        QTest::newRow("goes round") << ".x.x" << 3 << 0;
        // From socket 2 the search passes 3 and 0, both busy, and ends at 1.
        QTest::newRow("goes round past busy ones") << "x.xx" << 2 << 1;
        QTest::newRow("every socket busy") << "xxxx" << 2 << -1;
        QTest::newRow("one socket") << "x" << 0 << -1;
    }
    // In each row the socket just started is itself marked busy, so these rows do not settle what
    // happens when it is idle.
    void nextIdleSocketGoesRound() {
        QFETCH(QString, busy);
        QFETCH(int, started);
        QFETCH(int, next);
        SocketBoard board(static_cast<std::size_t>(busy.size()));
        for (int k = 0; k < busy.size(); ++k) {
            if (busy[k] == 'x') {
                board.Started(static_cast<std::size_t>(k), "SN" + std::to_string(k));
            }
        }
        const auto found = board.NextIdle(static_cast<std::size_t>(started));
        // Socket 0 is a valid answer, so "none" needs a value outside the range.
        QCOMPARE(found ? static_cast<int>(*found) : -1, next);
    }

    // A fixture is a process of its own: each socket's modules are judged by the rules alone,
    // and the warning names the socket.
    void driftRulesAreJudgedPerSocket_data() {
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QStringList>("warnings");
        // Socket 1 rises six modules in a row; socket 2's modules come between them.
        QString rising;
        for (int i = 0; i < 6; ++i) {
            // Socket 1 reads 12.01, 12.02 and so on up to 12.06, while socket 2 swings between
            // 12.01 and 12.02.
            rising += QString(" 2:12.0%1 1:12.0%2").arg(i % 2 == 0 ? 1 : 2).arg(i + 1);
        }
        // The last module is socket 2's, and socket 1's warning must still stand.
        QTest::newRow("one socket's trend, another socket's module after it")
            << rising + " 2:12.01" << QStringList{"1 AIN1 rule3"};
        // Two steady sockets 0.05 V apart: mixed they alternate (rule 4), each alone is steady.
        QTest::newRow("two steady sockets at their own levels")
            << Interleaved(10, {"12.00", "12.05"}) << QStringList{};
        // After ten steady modules, socket 1 jumps about 0.03 V, far beyond its 0.002 V scatter,
        // and stays there for ten more. Socket 2 gets three more modules at its old level and must
        // raise nothing.
        QTest::newRow("a socket drifting off its own centre, the other steady")
            << Interleaved(10, {"12.00", "12.05"}) + " 1:12.03 2:12.05 1:12.03 2:12.051 1:12.031 "
                                                     "2:12.049 1:12.03 1:12.032 1:12.03 1:12.031 "
                                                     "1:12.033 1:12.03 1:12.034"
            << QStringList{"1 AIN1 rule1", "1 AIN1 rule2"};
    }
    void driftRulesAreJudgedPerSocket() {
        QFETCH(QString, modules);
        QFETCH(QStringList, warnings);
        check::CheckPlan plan;
        plan.sha256 = "plan";
        // Every reading in the rows lies within these limits, so the warnings come from how the
        // values move, not from a value out of limits.
        plan.analog[1] = check::AnalogLimits{11.9, 12.1, "V", 0.0};
        LineStatistics statistics;
        for (const check::ResultRecord& record : Modules(modules)) {
            statistics.Add(record);
        }
        // Compares order and number too: a missing, extra or swapped warning fails the row.
        QCOMPARE(Shown(statistics.Drifts(plan)), warnings);
    }
};

// Takes its arguments from a caller instead of defining main. The result is 0 only when the tests
// pass, so the caller has to hand it on.
int RunStationSocketsTests(int argc, char** argv) {
    StationSocketsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationsockets.moc"
