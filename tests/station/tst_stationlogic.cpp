// The station's Qt-free parts: the day's tally, the same-serial rule, keeping the records under
// names a scanned serial cannot steer, what each verdict means at the station, and the start
// options.
#include "station/daytally.h"
#include "station/linequality.h"
#include "station/resultkeeper.h"
#include "station/stationbooks.h"
#include "station/stationledger.h"
#include "station/stationoptions.h"
#include "station/stationwords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <vector>

using namespace rtu;
using namespace rtu::station;
using namespace std::chrono;

// Feeds the station's classes and text functions with made-up outcomes, records and fixed days,
// and compares what comes back. Most tests are Qt Test tables: a slot ending in _data lays out
// rows, and the slot of the same name runs once for each row. The tally tables go through Replay,
// which turns a short script into Record calls, while the keeper and ledger tests write into a
// fresh temporary folder and mostly read the results file back with Lines. The declaration below
// lets a verdict be a column of such a table.
Q_DECLARE_METATYPE(rtu::check::CheckVerdict)

namespace {

// Two consecutive fixed days, so no result depends on the date of the run. kMorning further down
// is computed from kTuesday, which therefore has to stay defined before it.
const DayTally::Day kMonday = 2026y / December / 14;
const DayTally::Day kTuesday = 2026y / December / 15;

// "A+ B- | A+": module A passed, B failed, the next day A passed.
DayTally Replay(const QString& script) {
    DayTally tally;
    DayTally::Day day = kMonday;
    for (const QString& token : script.split(' ', Qt::SkipEmptyParts)) {
        if (token == "|") {
            // The bar sets one fixed day and does not step forward, so a script covers two days at
            // most. The tally sees the new day only with the Record call of the next token.
            day = kTuesday;
            continue;
        }
        // The last character is the verdict and the rest is the serial: "B-" records B as failed.
        // Any ending other than '+' counts as a fail, and a token without a sign would lose the
        // last letter of its serial.
        tally.Record(token.chopped(1).toStdString(), token.endsWith('+'), day);
    }
    return tally;
}

// The smallest outcome worth writing out: a verdict, a start time and one measured step. The start
// time matters to the callers, because the JUnit file name is made from it; the ledger test
// overwrites the verdict to get its other cases.
check::CheckOutcome PassedAt(system_clock::time_point when) {
    check::CheckOutcome outcome;
    outcome.verdict = check::CheckVerdict::Pass;
    outcome.startedAt = when;
    check::StepResult step;
    step.name = "read 1 AIN0";
    step.expected = "0 .. 20";
    step.measured = "2.000";
    outcome.steps.push_back(step);
    return outcome;
}

// A file that cannot be opened gives no lines, so a missing results file and one without records
// both compare equal to 0 in the ledger tests. Skipping empty parts keeps the closing line break
// from counting as one more line.
QStringList Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

// 2026-12-15 10:30:05 UTC
const system_clock::time_point kMorning = sys_days{kTuesday} + 10h + 30min + 5s;

} // namespace

class StationLogicTest : public QObject {
    Q_OBJECT

private slots:
    // The station says an operator's step in its own words; the records keep the check's.
    void operatorStepsInTheStationsWords_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("yes") << "ask" << "yes" << QString::fromUtf8("是");
        QTest::newRow("no") << "ask" << "no" << QString::fromUtf8("否");
        QTest::newRow("done") << "ask" << "done" << QString::fromUtf8("完成");
        // The number has to be carried over from the check's text into the station's sentence, so
        // this answer cannot be matched as one fixed string.
        QTest::newRow("time ran out") << "ask" << "no answer within 60 s"
                                      << QString::fromUtf8("60 秒内未回答");
        QTest::newRow("a value") << "ask" << "24.1 V" << "24.1 V";
        // The same word as in the "no" row, but from a step that is not an "ask": it stays as it
        // is, since only an operator's answers are translated.
        QTest::newRow("a measured step's no") << "" << "no" << "no";
    }
    void operatorStepsInTheStationsWords() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        rtu::check::StepResult step;
        step.kind = kind.toStdString();
        QCOMPARE(QString::fromStdString(rtu::station::AskAnswerWords(step, text.toStdString())),
                 shown);
        // Neither name depends on the row, so both checks simply repeat. An "ask" step keeps what
        // follows the word, here "DO1 lamp", behind a translated prefix, while "relays found" is
        // replaced whole.
        QCOMPARE(QString::fromStdString(rtu::station::StepNameText("ask DO1 lamp")),
                 QString::fromUtf8("操作员步骤：DO1 lamp"));
        QCOMPARE(QString::fromStdString(rtu::station::StepNameText("relays found")),
                 QString::fromUtf8("继电器初始状态"));
    }

    // First-pass yield from each module's first verdict of the day, final yield from its last.
    void tallyCountsModulesByTheirFirstAndLatestVerdict_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("tested");
        QTest::addColumn<int>("passed");
        QTest::addColumn<QString>("firstPass");
        QTest::addColumn<QString>("final");
        // With no module tested there is no yield to show: a dash, not 0 %.
        QTest::newRow("nothing yet") << "" << 0 << 0 << "-"
                                     << "-";
        QTest::newRow("one pass") << "A+" << 1 << 1 << "100.0 %"
                                  << "100.0 %";
        // Two of three modules is 66.67 %, rounded to one decimal.
        QTest::newRow("pass and fail") << "A+ B- C+" << 3 << 2 << "66.7 %"
                                       << "66.7 %";
        // Three tests but two modules. First verdicts are A fail and B pass, 1 of 2; last verdicts
        // are both passes, 2 of 2.
        QTest::newRow("A fails then passes, B passes") << "A- A+ B+" << 2 << 2 << "50.0 %"
                                                       << "100.0 %";
        // A retest can also lower the result: the first verdict keeps first-pass yield at 100 %,
        // while the latest one takes the module out of the passed count.
        QTest::newRow("pass then fail on retest") << "A+ A-" << 1 << 0 << "100.0 %"
                                                  << "0.0 %";
        // B's second pass adds neither a tested nor a passed module, and A's retest counts
        // although B came in between.
        QTest::newRow("retest between others") << "A- B+ A+ B+" << 2 << 2 << "50.0 %"
                                               << "100.0 %";
        QTest::newRow("three tries") << "A- A- A+" << 1 << 1 << "0.0 %"
                                     << "100.0 %";
        // Only C belongs to the second day, so neither A's pass nor B's failure shows in its
        // counts.
        QTest::newRow("a new day starts at zero") << "A+ B- | C-" << 1 << 0 << "0.0 %"
                                                  << "0.0 %";
        QTest::newRow("yesterday's failure is not today's first")
            << "A- | A+" << 1 << 1 << "100.0 %"
            << "100.0 %";
    }
    void tallyCountsModulesByTheirFirstAndLatestVerdict() {
        QFETCH(QString, script);
        QFETCH(int, tested);
        QFETCH(int, passed);
        QFETCH(QString, firstPass);
        QFETCH(QString, final);
        const DayTally tally = Replay(script);
        QCOMPARE(tally.Tested(), tested);
        QCOMPARE(tally.Passed(), passed);
        // Each tested module is either passed or failed by its latest verdict, so the three counts
        // have to add up.
        QCOMPARE(tally.Failed(), tested - passed);
        QCOMPARE(QString::fromStdString(YieldText(tally.FirstPassYield())), firstPass);
        QCOMPARE(QString::fromStdString(YieldText(tally.FinalYield())), final);
    }

    void rollingToTheSameDayKeepsTheCounts() {
        DayTally tally = Replay("A+ B-");
        // Rolling to the day the tally is already on must change nothing, so it can be repeated at
        // will within a day. Rolling to another day empties the counts even before a module is
        // recorded.
        tally.Roll(kMonday);
        QCOMPARE(tally.Tested(), 2);
        tally.Roll(kTuesday);
        QCOMPARE(tally.Tested(), 0);
    }

    void retriesWarnOverTheLastModulesOnly_data() {
        QTest::addColumn<QList<int>>("retries"); // per module of 40 requests, oldest first
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("rate"); // "-" none
        QTest::addColumn<bool>("warns");
        QTest::newRow("nothing yet") << QList<int>{} << 5.0 << "-" << false;
        QTest::newRow("a clean line") << QList<int>(20, 0) << 5.0 << "0.0 %" << false;
        // Twenty modules of 40 requests make 800, and 40 retries are exactly 5.0 %. The limit
        // itself does not warn; the rate has to be above it.
        QTest::newRow("on the limit")
            << QList<int>{40} + QList<int>(19, 0) << 5.0 << "5.0 %" << false;
        // 41 of 800 is 5.125 %: shown as 5.1 %, and enough to warn.
        QTest::newRow("one retry over")
            << QList<int>{41} + QList<int>(19, 0) << 5.0 << "5.1 %" << true;
        // Twenty-one modules: the oldest, with its 400 retries, has to drop out, leaving 20 of
        // 800. Were it still counted, the rate would be 420 of 840, or 50 %. Together with the
        // rows above this fixes the window at twenty modules.
        QTest::newRow("a bad module long ago")
            << QList<int>{400} + QList<int>(20, 1) << 5.0 << "2.5 %" << false;
        QTest::newRow("a worn contact") << QList<int>(20, 3) << 5.0 << "7.5 %" << true;
        // 20 of 800 is 2.5 %, which passes under a limit of 5 but not under this one of 2.
        QTest::newRow("a stricter plan") << QList<int>(20, 1) << 2.0 << "2.5 %" << true;
        // As many retries as requests is 100 %, which is still not above a limit of 100, so that
        // limit works as an off switch.
        QTest::newRow("a warning never wanted")
            << QList<int>(20, 40) << 100.0 << "100.0 %" << false;
    }
    void retriesWarnOverTheLastModulesOnly() {
        QFETCH(QList<int>, retries);
        QFETCH(double, percent);
        QFETCH(QString, rate);
        QFETCH(bool, warns);
        RetryWindow window;
        for (const int n : retries) {
            // The arguments are requests first, then retries. The rate is taken over the sums of
            // the window, not as an average of each module's own rate.
            window.Add(40, n);
        }
        QVERIFY(window.Modules() <= RetryWindow::kModules);
        QCOMPARE(QString::fromStdString(YieldText(window.Rate())), rate);
        QCOMPARE(window.Warns(percent), warns);
    }

    // The books rebuilt from the records: today's tally and recent list, every day's tests for
    // the attempts, the last modules for the line's retries, whoever tested last today.
    void booksRebuildTheDayFromTheRecords() {
        // The books ask this function which day a record belongs to. Using UTC here keeps the
        // expected counts the same in every time zone.
        auto utcDay = [](system_clock::time_point when) {
            return DayTally::Day{floor<days>(when)};
        };
        StationBooks books(utcDay);
        auto record = [](const DayTally::Day& day, const char* serial, check::CheckVerdict verdict,
                         const char* who, int retries) {
            check::ResultRecord r;
            // Nine in the morning UTC lies well inside the day, so utcDay gives back the very day
            // passed in.
            r.time = sys_days{day} + 9h;
            r.serial = serial;
            r.verdict = verdict;
            r.operatorId = who;
            r.requests = 40;
            r.retries = retries;
            return r;
        };
        using V = check::CheckVerdict;
        // The records go in oldest first, as the checks on the last serial, the last operator and
        // the end of the recent list depend on that order.
        for (const auto& r :
             {record(kMonday, "A", V::Fail, "amy", 0), record(kMonday, "Z", V::Pass, "amy", 0),
              record(kTuesday, "A", V::Fail, "bob", 4), record(kTuesday, "A", V::Pass, "bob", 0),
              record(kTuesday, "B", V::Stopped, "bob", 2), record(kTuesday, "B", V::Pass, "cy", 0),
              record(kTuesday, "C", V::Refused, "cy", 0)}) {
            // The second argument is today, which is the same for Monday's records: they must feed
            // the history and the retry window but stay out of today's tally and recent list.
            books.Add(r, kTuesday);
        }
        // On Tuesday only A and B are judged, and both end with a pass. B's stop is no verdict, so
        // its first one is the pass; A's first is a fail, which gives 1 of 2 for first-pass yield.
        QCOMPARE(books.Tally().Tested(), 2);
        QCOMPARE(books.Tally().Passed(), 2);
        QCOMPARE(QString::fromStdString(YieldText(books.Tally().FirstPassYield())),
                 QString("50.0 %"));
        // C came later but was refused, so B is still the last judged serial.
        QVERIFY(books.Tally().IsRepeat("B"));
        // Tuesday's five records, the stopped and the refused one included; Monday's two are left
        // out.
        QCOMPARE(books.Recent().size(), std::size_t(5));
        QCOMPARE(books.Recent().back().serial, std::string("C"));
        QCOMPARE(books.LastOperatorToday(), std::string("cy"));
        // A was tested three times, once on Monday and twice on Tuesday, and two of those tests
        // failed.
        QCOMPARE(books.History().NextAttempt("A"), 4); // Monday's test counts too
        QCOMPARE(books.History().Failures("A"), 2);
        QCOMPARE(books.History().NextAttempt("C"), 1); // a refusal tested nothing
        // All seven records but the refused one, Monday's included. Their retries, 4 + 2, over 6
        // times 40 requests make 6 of 240, or 2.5 %.
        QCOMPARE(books.Retries().Modules(), std::size_t(6));
        QCOMPARE(QString::fromStdString(YieldText(books.Retries().Rate())), QString("2.5 %"));

        // The last judged serial of an earlier day is still the one a double scan repeats.
        StationBooks nextDay(utcDay);
        nextDay.Add(record(kMonday, "Z", V::Pass, "amy", 0), kTuesday);
        QVERIFY(nextDay.Tally().IsRepeat("Z"));
        QCOMPARE(nextDay.Tally().Tested(), 0);
        QVERIFY(nextDay.Recent().empty());
    }

    void repeatIsTheLastJudgedSerialOnly_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("repeat");
        // Nothing has been judged yet, so no serial can be a repeat.
        QTest::newRow("first module") << ""
                                      << "A" << false;
        QTest::newRow("same as last") << "A+ B-"
                                      << "B" << true;
        // Only the latest serial is compared, so going back to an earlier module is an ordinary
        // retest and not a double scan.
        QTest::newRow("tested earlier, not last") << "A+ B-"
                                                  << "A" << false;
        QTest::newRow("last across midnight") << "A+ | "
                                              << "A" << true;
        QTest::newRow("case matters") << "a+"
                                      << "A" << false;
    }
    void repeatIsTheLastJudgedSerialOnly() {
        QFETCH(QString, script);
        QFETCH(QString, serial);
        QFETCH(bool, repeat);
        QCOMPARE(Replay(script).IsRepeat(serial.toStdString()), repeat);
    }

    // A check cut off by its line: a device gone is said so whatever number the system gave (a
    // USB adapter pulled out on Windows may end its transfer as aborted, 995); any other fault
    // in the serial layer's words.
    void lineFaultTextFollowsTheDeviceGoneFlag_data() {
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // Both rows with the flag set expect this one text: the system's message is dropped, and
        // the port is the name handed to LineFaultText.
        const QString pulled =
            QString::fromUtf8("串口通信中断：串口 COM5 已断开（模块或 USB 转换器被拔出或断电）");
        QTest::newRow("pulled out")
            << true << "Unable to read from port. (errno 19: No such device)" << pulled;
        QTest::newRow("pulled out, the transfer aborted")
            << true
            << "Unable to read from port. (Win32 error 995: The I/O operation has been aborted "
               "because of either a thread exit or an application request.)"
            << pulled;
        const QString busy =
            "Unable to write to port. (errno 11: Resource temporarily unavailable)";
        // Without the flag the system's message is kept word for word behind the translated
        // prefix, so its error number stays readable.
        QTest::newRow("not written") << false << busy << QString::fromUtf8("串口通信中断：") + busy;
    }
    void lineFaultTextFollowsTheDeviceGoneFlag() {
        QFETCH(bool, gone);
        QFETCH(QString, message);
        QFETCH(QString, text);
        check::CheckOutcome outcome;
        outcome.verdict = check::CheckVerdict::LineError;
        // The same kind of fault in every row, so that only the flag and the message can make the
        // texts differ.
        outcome.lineFault = check::LineFault::Lost;
        outcome.lineMessage = message.toStdString();
        outcome.deviceGone = gone;
        QCOMPARE(QString::fromStdString(LineFaultText(outcome, "COM5")), text);
    }

    void fileStemKeepsTheSerialInsideTheFolder_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("stem");
        QTest::newRow("plain") << QByteArray("KTW5093-0001_a") << QByteArray("KTW5093-0001_a");
        // Dots are replaced as well as slashes, so no ".." can survive: "../../" becomes six
        // underscores, and the dot in "cron.d" another.
        QTest::newRow("parent folders")
            << QByteArray("../../etc/cron.d/x") << QByteArray("______etc_cron_d_x");
        QTest::newRow("only dots") << QByteArray("..") << QByteArray("__");
        QTest::newRow("windows path") << QByteArray("C:\\a\\b") << QByteArray("C__a_b");
        QTest::newRow("blanks and quotes") << QByteArray("SN 1\"*?") << QByteArray("SN_1___");
        QTest::newRow("control bytes") << QByteArray("A\tB\x01", 4) << QByteArray("A_B_");
        // Mended: one '_' per byte, "模块" as six.
        QTest::newRow("utf-8") << QByteArray("模块1") << QByteArray("__1");
        QTest::newRow("utf-8 and quotes") << QByteArray("模块,\"001\"") << QByteArray("____001_");
        // A whole four-byte character gives one underscore. The literal is split because the B
        // would otherwise be read as another digit of the hex escape; the next row is split before
        // its 1 for the same reason.
        QTest::newRow("four-byte character") << QByteArray("A\xF0\x9F\x98\x80"
                                                           "B")
                                             << QByteArray("A_B");
        // The first two bytes begin a character that never ends, so each gets an underscore of its
        // own, as does the stray 0xFF; the hyphen and the digit stay.
        QTest::newRow("broken utf-8") << QByteArray("\xE6\xA8-\xFF"
                                                    "1")
                                      << QByteArray("__-_1");
        // Two hundred characters would give two hundred underscores, so the stem is cut at the
        // limit like that of a long plain serial.
        QTest::newRow("long utf-8")
            << QByteArray("模").repeated(200) << QByteArray(int(kMaxStemLength), '_');
        QTest::newRow("empty") << QByteArray() << QByteArray("no-serial");
        QTest::newRow("long") << QByteArray(200, 'x') << QByteArray(int(kMaxStemLength), 'x');
    }
    void fileStemKeepsTheSerialInsideTheFolder() {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, stem);
        QCOMPARE(QByteArray::fromStdString(SafeFileStem(serial.toStdString())), stem);
    }

    void junitFileIsNamedBySerialAndUtcTime() {
        // The slash is replaced as in any stem, and the time is written in UTC with a closing Z,
        // so the name does not depend on the machine's time zone.
        QCOMPARE(QString::fromStdString(JUnitFileName("SN/1", kMorning)),
                 QString("SN_1_20261215T103005Z.xml"));
    }

    void keeperWritesEveryModuleWithoutOverwriting() {
        QTemporaryDir dir;
        const QString csv = dir.filePath("line.csv");
        const QString junit = dir.filePath("junit/day1"); // made when missing
        const ResultKeeper keeper(csv.toStdString(), junit.toStdString());
        const check::CheckPlan plan;
        // Problem returns an empty text when both places can be written. It makes the JUnit
        // folder, parents included, but must not leave an empty results file behind.
        QCOMPARE(QString::fromStdString(keeper.Problem(plan)), QString());
        QVERIFY(QDir(junit).exists());
        QVERIFY2(!QFile::exists(csv), "made empty before any module was tested");

        const check::ReportContext context{"../SN1", "plan.toml", {}};
        // Both calls have the same serial and the same start second and so ask for the same file
        // name. The second one gets "-2" added, and the first file stays as it was.
        const auto first = keeper.Keep(PassedAt(kMorning), context, plan).junitFile;
        const auto second = keeper.Keep(PassedAt(kMorning), context, plan).junitFile;
        QCOMPARE(QString::fromStdString(first.filename().string()),
                 QString("___SN1_20261215T103005Z.xml"));
        QCOMPARE(QString::fromStdString(second.filename().string()),
                 QString("___SN1_20261215T103005Z-2.xml"));
        for (const auto& path : {first, second}) {
            // The serial begins with "../", yet both files have to lie in the JUnit folder itself.
            QCOMPARE(QString::fromStdString(path.parent_path().string()), junit);
            QVERIFY(std::filesystem::file_size(path) > 0);
        }
        const QStringList rows = Lines(csv);
        QCOMPARE(rows.size(), 3); // the header once, then a record per module
        QVERIFY(rows[0].startsWith("time,station,socket,operator,serial,attempt,verdict"));
        // The record keeps the serial exactly as scanned; only file names are made from the
        // altered form.
        QVERIFY2(rows[1].contains(",../SN1,") && rows[1].contains(",PASS,"), qPrintable(rows[1]));
    }

    void keeperNamesWhatCannotBeWritten_data() {
        QTest::addColumn<QString>("results"); // relative to a temporary folder; "" none
        QTest::addColumn<QString>("junit");
        QTest::addColumn<QString>("named");
        // A folder already stands at this path, so no results file can be opened there.
        QTest::newRow("results is a folder") << "."
                                             << ""
                                             << "";
        QTest::newRow("results in a missing folder") << "none/line.csv"
                                                     << ""
                                                     << "none/line.csv";
        // "file" is the ordinary file the test creates first, so no folder can be made beneath it.
        QTest::newRow("junit under a file") << ""
                                            << "file/junit"
                                            << "file/junit";
    }
    void keeperNamesWhatCannotBeWritten() {
        QFETCH(QString, results);
        QFETCH(QString, junit);
        QFETCH(QString, named);
        QTemporaryDir dir;
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        auto inDir = [&dir](const QString& name) {
            // A name left out is passed on as left out. Joined to the folder it would name the
            // folder itself, and the keeper would report a problem the row is not about.
            return name.isEmpty() ? std::string() : dir.filePath(name).toStdString();
        };
        const ResultKeeper keeper(inDir(results), inDir(junit));
        const QString problem = QString::fromStdString(keeper.Problem(check::CheckPlan{}));
        QVERIFY(!problem.isEmpty());
        QVERIFY2(problem.contains(named), qPrintable(problem));
        // What Problem reports in words beforehand, Keep throws when it comes to writing, so a
        // caller that goes ahead still learns that nothing was kept.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 keeper.Keep(PassedAt(kMorning), {"SN1", "p", {}}, {}));
    }

    void keeperRefusesAResultsFileOfAnotherPlan() {
        QTemporaryDir dir;
        const std::string csv = dir.filePath("line.csv").toStdString();
        check::CheckPlan threeReads;
        // The number of reads decides which columns a record has, so the file written next gets a
        // header that the default plan's records do not fit.
        threeReads.timing.reads = 3;
        check::AppendCsvFile(csv, PassedAt(kMorning), {"SN1", "p", {}}, threeReads);
        const ResultKeeper keeper(csv, {});
        // The plan that wrote the file may go on adding to it; only a plan with other columns is
        // turned away.
        QCOMPARE(QString::fromStdString(keeper.Problem(threeReads)), QString());
        const QString problem = QString::fromStdString(keeper.Problem(check::CheckPlan{}));
        QVERIFY2(problem.contains("columns"), qPrintable(problem));
    }

    void ledgerSettlesEachVerdict_data() {
        QTest::addColumn<check::CheckVerdict>("verdict");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<bool>("nextModule");
        QTest::newRow("pass") << check::CheckVerdict::Pass << true << true << true;
        QTest::newRow("fail") << check::CheckVerdict::Fail << true << true << true;
        // Not proven good: kept, not counted, and the same module is tested again.
        QTest::newRow("stopped") << check::CheckVerdict::Stopped << true << false << false;
        // Says nothing of the module.
        QTest::newRow("line fault") << check::CheckVerdict::LineError << false << false << false;
    }
    void ledgerSettlesEachVerdict() {
        QFETCH(check::CheckVerdict, verdict);
        QFETCH(bool, kept);
        QFETCH(bool, counted);
        QFETCH(bool, nextModule);
        QTemporaryDir dir;
        const QString csv = dir.filePath("line.csv");
        StationLedger ledger(ResultKeeper(csv.toStdString(), dir.filePath("junit").toStdString()),
                             "bench", "ktw5093-station 1.3");
        check::CheckOutcome outcome = PassedAt(kMorning);
        outcome.verdict = verdict;
        // The day passed in is the day of kMorning, so a counted verdict lands in the tally read
        // below.
        const Settlement settled = ledger.Settle(outcome, {"SN1", "p", {}}, {}, kTuesday);
        QCOMPARE(settled.disposition.nextModule, nextModule);
        // A kept module gives two lines, the header and its record. An unkept one leaves no
        // results file at all, which Lines also reports as 0.
        QCOMPARE(Lines(csv).size(), kept ? 2 : 0);
        QCOMPARE(!settled.junitFile.empty(), kept);
        QCOMPARE(ledger.Tally().Tested(), counted ? 1 : 0);
        // A line fault keeps nothing either, but by rule and not by failure, so no error may be
        // reported for it.
        QVERIFY(settled.recordsError.empty());
    }

    // A record that cannot be written is not counted: a restart would not find it either.
    void ledgerCountsOnlyWhatItKept_data() {
        QTest::addColumn<QString>("blocked"); // a folder, or a file, where the other should be
        QTest::newRow("results file") << "line.csv";
        // Mended: the results file had the module, the books did not (a restart counted it).
        QTest::newRow("junit folder") << "junit";
    }
    void ledgerCountsOnlyWhatItKept() {
        QFETCH(QString, blocked);
        QTemporaryDir dir;
        if (blocked == "line.csv") {
            // A folder under the results file's own name makes opening the file fail; the other
            // row does the reverse and puts a file where the JUnit folder should be.
            QVERIFY(QDir(dir.path()).mkdir("line.csv"));
        } else {
            QFile file(dir.filePath("junit"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString csv = dir.filePath("line.csv");
        StationLedger ledger(ResultKeeper(csv.toStdString(), dir.filePath("junit").toStdString()),
                             "bench", "ktw5093-station 1.3");
        // Unlike Keep, Settle does not throw on a failed write: it hands the failure back in
        // recordsError, so the caller has to look there.
        const Settlement settled =
            ledger.Settle(PassedAt(kMorning), {"SN1", "p", {}}, {}, kTuesday);
        QVERIFY(!settled.recordsError.empty());
        QVERIFY(!settled.kept);
        // The outcome is a pass, whose disposition alone would move on to the next module.
        // NextModule() also depends on the record having been kept, so it is the one to ask.
        QVERIFY(!settled.NextModule()); // the same module again, once the file is mended
        QCOMPARE(ledger.Tally().Tested(), 0);
        QCOMPARE(ledger.Books().History().NextAttempt("SN1"), 1);
        if (blocked == "junit") {
            // The results file itself could have been written here. It must stay without the
            // module all the same, so that a record exists in both places or in neither.
            QCOMPARE(Lines(csv).size(), 0); // what the books are rebuilt from agrees
        }
    }

    void optionsLeaveUnsetLineFieldsToThePlan_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("port"); // "-" unset
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("address");
        QTest::newRow("plan only") << QStringList{"--plan", "p.toml"} << "-"
                                   << "-"
                                   << "-";
        QTest::newRow("port") << QStringList{"--port", "ttyUSB1"} << "ttyUSB1"
                              << "-"
                              << "-";
        // Both spellings are taken, "--port=COM3" and the value as a separate argument. The
        // address stays the text that was typed, "$1F", and is not turned into a number here.
        QTest::newRow("all") << QStringList{"--port=COM3", "--baud", "19200", "--address", "$1F"}
                             << "COM3"
                             << "19200"
                             << "$1F";
    }
    void optionsLeaveUnsetLineFieldsToThePlan() {
        QFETCH(QStringList, args);
        QFETCH(QString, port);
        QFETCH(QString, baud);
        QFETCH(QString, address);
        std::vector<std::string> texts{"ktw5093-station"};
        for (const QString& arg : args) {
            texts.push_back(arg.toStdString());
        }
        // The pointers are collected only once all texts are in place: a vector that grows moves
        // its strings, and pointers taken earlier would be left dangling.
        std::vector<const char*> argv;
        for (const std::string& text : texts) {
            argv.push_back(text.c_str());
        }
        const ParsedStationOptions parsed =
            ParseStationOptions(static_cast<int>(argv.size()), argv.data());
        QCOMPARE(QString::fromStdString(parsed.error), QString());
        auto shown = [](const std::optional<std::string>& field) {
            // An unset field must stay distinguishable from one that was given, because only an
            // unset one leaves the choice to the plan.
            return field ? QString::fromStdString(*field) : QString("-");
        };
        QCOMPARE(shown(parsed.options.line.port), port);
        QCOMPARE(shown(parsed.options.line.baud), baud);
        QCOMPARE(shown(parsed.options.line.address), address);
        // No row gives a format, so it has to remain unset in each of them, even when the other
        // line fields are set.
        QVERIFY(!parsed.options.line.format);
    }

    void optionsAnswerHelpAndRefuseUnknownOnes() {
        const char* help[] = {"ktw5093-station", "--help"};
        const ParsedStationOptions asked = ParseStationOptions(2, help);
        QVERIFY(asked.help);
        QVERIFY(QString::fromStdString(asked.helpText).contains("--junit-dir"));
        // The station has no option for a serial, so this must end in an error and not be passed
        // over.
        const char* unknown[] = {"ktw5093-station", "--serial", "SN1"};
        QVERIFY(!ParseStationOptions(3, unknown).error.empty());
    }

    // Mended: a station name that a spreadsheet runs as a formula went into every record and the
    // line view's downloads; it is judged by the rule of a serial and an operator.
    void optionsRefuseAStationNameOutsideTheScanRule() {
        const char* formula[] = {"ktw5093-station", "--station", "=HYPERLINK(\"x\")"};
        QVERIFY2(QString::fromStdString(ParseStationOptions(3, formula).error)
                     .contains("--station: the station '=HYPERLINK(\"x\")' begins with"),
                 ParseStationOptions(3, formula).error.c_str());
        // Letters, digits and a hyphen make an ordinary name, which the same rule has to let
        // through.
        const char* plain[] = {"ktw5093-station", "--station", "line3-bench2"};
        QCOMPARE(QString::fromStdString(ParseStationOptions(3, plain).error), QString());
    }
};

// Lets a caller with its own main run these tests. The result is qExec's, 0 when every test passed
// and otherwise the number of failures, so it can be added up or used as an exit code.
int RunStationLogicTests(int argc, char** argv) {
    StationLogicTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationlogic.moc"
