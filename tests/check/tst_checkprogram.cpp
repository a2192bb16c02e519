// ktw5093-check against the virtual module on a pseudo-terminal: verdicts, failing steps, exit
// codes, Ctrl-C, and the JUnit and CSV records.
#include "checkprogram.h"

#include "check/recordlayout.h"
#include "link/serialcomm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <csignal>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace checkprogram;

namespace {

// The plan of the limit tests: limits the issue named, both signs, zero.
constexpr const char* kEdgePlan = R"([analog]
AIN0 = [0.1, 4.1]
AIN1 = [11.9, 12.1]
AIN2 = [0, 19.999]
AIN3 = [-4.1, -0.1]
AIN4 = [-19.999, 0]
)";

// The limits of kEdgePlan, lowest and highest, per input.
constexpr double kEdgeLimits[][2] = {
    {0.1, 4.1}, {11.9, 12.1}, {0, 19.999}, {-4.1, -0.1}, {-19.999, 0}};

// The module's arguments that set AIN0..AIN4 to a float next to one end of each input's limits:
// `side` 0 for the low end, 1 for the high end; `step` 0 for the limit itself, -1 one float
// below it, +1 one float above.
QStringList EdgeModule(int side, int step) {
    QStringList args{"--still"};
    for (int k = 0; k < 5; ++k) {
        float value = static_cast<float>(kEdgeLimits[k][side]);
        if (step != 0) {
            value = std::nextafter(value, step * std::numeric_limits<float>::infinity());
        }
        args << "--ain" << QString("%1=%2").arg(k).arg(double(value), 0, 'g', 9);
    }
    return args;
}

// The signals a session's end or a service stop sends, by name for the row titles.
int SignalNumber(const QString& name) {
    return name.startsWith("SIGTERM") ? SIGTERM : name.startsWith("SIGHUP") ? SIGHUP : SIGINT;
}

// Sends `signal` to the check while it runs (never to a finished one: pid 0 is the whole group).
void Send(QProcess& process, int signal) {
    if (process.state() == QProcess::Running && process.processId() > 0) {
        ::kill(static_cast<pid_t>(process.processId()), signal);
    }
}

// Another program can open the port: no exclusive flag or lock was left on it.
bool PortOpensAgain(const QString& port) {
    rtu::SerialComm again;
    again.DeviceName = port.toStdString();
    again.Open();
    return again.Connected();
}

// The fixture's plan with the relays put back as they were found (not all off).
QString AsFoundPlan() {
    return QString(kFixturePlan)
        .replace("walk = [1, 2, 3, 4]\n", "walk = [1, 2, 3, 4]\nleave = \"as found\"\n");
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CheckProgramTest : public QObject {
    Q_OBJECT

private slots:
    void goodModulePasses() {
        ModuleOnPty module(GoodModuleWith({"--do", "3=1"}));
        CheckProgram check;
        const CheckRun run = check.Run({"--port", module.Link()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.VerdictLine(), QString("PASS"));
        QVERIFY(run.FailedSteps().isEmpty());
        // Every judged input and every relay position is in the table.
        QVERIFY(run.Row("read 2 AIN1").contains("11.9 .. 12.1"));
        QVERIFY(run.Row("read 1 AIN5").endsWith("-")); // not in the plan: reported only
        QVERIFY(run.Row("relay 3 on DO").contains("0 0 1 0"));
        QVERIFY(run.Row("relay 3 off DO").contains("0 0 0 0"));
        QVERIFY(run.Row("relay 2 on DI1").contains("PASS"));
        QVERIFY(run.Row("restore relays").contains("PASS"));
        // Relay 3 was on when the check began: the record says so, and the module leaves with
        // every relay off, as a plan that does not say otherwise leaves them.
        QVERIFY(run.Row("relays found").contains("DO3 on"));
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
    }

    void faultFailsItsStepOnly_data() {
        QTest::addColumn<QStringList>("moduleArgs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("failedSteps");

        QTest::newRow("stuck relay")
            << GoodModuleWith({"--stuck-relay", "2"}) << 1 << QStringList{"relay 2 on DO"};
        QTest::newRow("analog out of range") << GoodModuleWith({"--ain", "1=12.2"}) << 1
                                             << QStringList{"read 1 AIN1", "read 2 AIN1"};
        QTest::newRow("wrong digital input")
            << GoodModuleWith({"--di", "2=1"}) << 1 << QStringList{"read 1 DI2", "read 2 DI2"};
        QTest::newRow("input does not follow")
            << GoodModuleWith({"--no-follow", "DI1"}) << 1 << QStringList{"relay 2 on DI1"};
        // Replies 2 to 4 are the three tries of the second read.
        QTest::newRow("dropped beyond the retries")
            << GoodModuleWith({"--drop", "--fault-from", "2", "--fault-count", "3"}) << 1
            << QStringList{"read 2"};
        QTest::newRow("dropped within the retries")
            << GoodModuleWith({"--drop", "--fault-from", "2", "--fault-count", "2"}) << 0
            << QStringList{};
        // Reply 3 is relay 1's echo, 4 and 5 its retries.
        QTest::newRow("corrupted beyond the retries")
            << GoodModuleWith({"--bad-crc", "--fault-from", "3", "--fault-count", "3"}) << 1
            << QStringList{"relay 1 on"};
        QTest::newRow("late beyond the retries")
            << GoodModuleWith({"--late", "300", "--fault-from", "1", "--fault-count", "3"}) << 1
            << QStringList{"read 1"};
        QTest::newRow("no answer at all")
            << GoodModuleWith({"--drop"}) << 3 << QStringList{"read 1"};
        QTest::newRow("wrong address")
            << GoodModuleWith({"--address", "2"}) << 3 << QStringList{"read 1"};
    }

    void faultFailsItsStepOnly() {
        QFETCH(QStringList, moduleArgs);
        QFETCH(int, exitCode);
        QFETCH(QStringList, failedSteps);
        ModuleOnPty module(moduleArgs);
        CheckProgram check;
        const CheckRun run = check.Run({"--port", module.Link()});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
        QCOMPARE(run.FailedSteps(), failedSteps);
        if (failedSteps.isEmpty()) {
            QCOMPARE(run.VerdictLine(), QString("PASS"));
        } else {
            QVERIFY2(run.VerdictLine().startsWith("FAIL: " + failedSteps.first() + " ("),
                     qPrintable(run.VerdictLine()));
        }
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
    }

    // Mended: after the first half of a split answer (a bad CRC) the retry went out at once, the
    // second half ran into the next answer, and every later step failed with ever longer
    // garbage. After any bad or short answer the line is now let fall quiet first.
    void brokenAnswerIsFollowedByAQuietLine_data() {
        QTest::addColumn<QStringList>("moduleArgs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("failedSteps");
        QTest::newRow("every second answer split")
            << GoodModuleWith({"--split", "50", "--fault-every", "2"}) << 0 << QStringList{};
    }

    void brokenAnswerIsFollowedByAQuietLine() {
        QFETCH(QStringList, moduleArgs);
        QFETCH(int, exitCode);
        QFETCH(QStringList, failedSteps);
        ModuleOnPty module(moduleArgs);
        CheckProgram check;
        const CheckRun run = check.Run({"--port", module.Link()});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
        QCOMPARE(run.FailedSteps(), failedSteps);
        QVERIFY2(run.Row("restore relays").endsWith("PASS"), qPrintable(run.out));
        QVERIFY2(!run.err.contains("not put back"), qPrintable(run.err));
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
    }

    // Mended: the measured column took whatever came, ~230 characters of merged answers.
    void measuredCellIsCapped() {
        // Replies 1 and 2 are the reads, 3 to 18 the walk: every answer to the restoring is
        // corrupted, and each relay's problem is added to the row.
        ModuleOnPty module(GoodModuleWith({"--bad-crc", "--fault-from", "19"}));
        CheckProgram check;
        const CheckRun run = check.Run({"--port", module.Link()});
        QCOMPARE(run.exitCode, 1);
        const QStringList columns = run.Row("restore relays").split(QRegularExpression("\\s{2,}"));
        QCOMPARE(columns.size(), 5);
        QVERIFY2(columns[2].startsWith("read back: corrupted answer (bad CRC, "),
                 qPrintable(columns[2]));
        QVERIFY2(columns[2].size() <= 120, qPrintable(columns[2]));
        QVERIFY2(columns[2].endsWith("..."), qPrintable(columns[2])); // cut, and says so
    }

    void portThatCannotOpenIsALineError() {
        CheckProgram check;
        const CheckRun run = check.Run({"--port", check.FilePath("no-such-port")});
        QCOMPARE(run.exitCode, 3);
        QVERIFY(run.VerdictLine().startsWith("FAIL: open port"));
        QVERIFY(run.err.startsWith("ktw5093-check: "));
    }

    void ctrlCRestoresTheRelays() {
        // Slow answers leave time to interrupt in the middle of the relay walk.
        ModuleOnPty module(GoodModuleWith({"--do", "4=1", "--late", "40"}));
        CheckProgram check(AsFoundPlan());
        check.Start({"--port", module.Link()});
        QVERIFY(check.Process().waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(module.Relays()[0] == 1 || module.Relays()[1] == 1,
                                 kStartTimeoutMs);
        ::kill(static_cast<pid_t>(check.Process().processId()), SIGINT);
        const CheckRun run = check.Finish();
        QVERIFY2(run.exitCode == 1, qPrintable(run.out + run.err));
        QVERIFY(run.Row("stop").contains("FAIL"));
        QVERIFY(run.Row("restore relays").contains("0 0 0 1"));
        QVERIFY(run.Row("restore relays").endsWith("PASS"));
        QVERIFY(run.Row("relay 4 on").isEmpty()); // the walk did not go on
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{0, 0, 0, 1}));
    }

    // Mended: the float a module sends for 12.1 is a little above the double 12.1, and a
    // reading on that limit failed. Limits are now taken at the module's precision.
    void limitsAreJudgedAtTheModulesPrecision_data() {
        QTest::addColumn<QStringList>("moduleArgs");
        QTest::addColumn<bool>("pass");
        QTest::newRow("on every low limit") << EdgeModule(0, 0) << true;
        QTest::newRow("on every high limit") << EdgeModule(1, 0) << true;
        QTest::newRow("one float below every low limit") << EdgeModule(0, -1) << false;
        QTest::newRow("one float above every high limit") << EdgeModule(1, +1) << false;
        QTest::newRow("12.1 as typed") << QStringList{"--still", "--ain", "1=12.1", "--ain", "0=1",
                                                      "--ain",   "3=-1",  "--ain",  "4=-1"}
                                       << true;
        QTest::newRow("11.9 as typed") << QStringList{"--still", "--ain", "1=11.9", "--ain", "0=1",
                                                      "--ain",   "3=-1",  "--ain",  "4=-1"}
                                       << true;
    }

    void limitsAreJudgedAtTheModulesPrecision() {
        QFETCH(QStringList, moduleArgs);
        QFETCH(bool, pass);
        ModuleOnPty module(moduleArgs);
        CheckProgram check(kEdgePlan);
        const CheckRun run = check.Run({"--port", module.Link()});
        QVERIFY2(run.exitCode == (pass ? 0 : 1), qPrintable(run.out + run.err));
        const QStringList expectedFailures =
            pass ? QStringList{}
                 : QStringList{"read 1 AIN0", "read 1 AIN1", "read 1 AIN2", "read 1 AIN3",
                               "read 1 AIN4"};
        QCOMPARE(run.FailedSteps(), expectedFailures);
        // Each verdict follows from the printed numbers: measured within the limits as written.
        for (int k = 0; k < 5; ++k) {
            const QStringList columns =
                run.Row(QString("read 1 AIN%1").arg(k)).split(QRegularExpression("\\s{2,}"));
            QCOMPARE(columns.size(), 5);
            const QStringList limits = columns[1].split(" .. ");
            const double measured = columns[2].toDouble();
            const bool inside =
                limits[0].toDouble() <= measured && measured <= limits[1].toDouble();
            QVERIFY2(inside == (columns[4] == "PASS"), qPrintable(columns.join(" | ")));
        }
    }

    // Mended: Ctrl-C during the module's 500 ms mode pause, before any answer, was taken for a
    // module that never answered: exit code 3 and a line error. It is a stopped check, exit 1.
    void ctrlCInTheModePauseIsAStoppedCheck() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        check.Start({"--port", module.Link(), "--csv", csv, "--serial", "SN-5"});
        QVERIFY(check.Process().waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(module.Counters().modeSwitches == 1, kStartTimeoutMs);
        Send(check.Process(), SIGINT);
        const CheckRun run = check.Finish();
        QCOMPARE(module.Counters().reads, 0L); // it did land in the pause
        QVERIFY2(run.exitCode == 1, qPrintable(QString::number(run.exitCode) + run.out + run.err));
        QVERIFY2(run.VerdictLine().startsWith("FAIL: stop ("), qPrintable(run.VerdictLine()));
        QCOMPARE(run.FailedSteps(), QStringList{"stop"});
        QVERIFY2(!run.err.contains("no answer from a module"), qPrintable(run.err));
        const QList<QStringList> records = ParseCsv(FileBytes(csv));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1][records[0].indexOf("verdict")], QString("STOPPED"));
    }

    // Mended: a plan that judges nothing passed a module with a stuck relay and AIN0 at 999.
    void planThatJudgesNothingIsAPlanError_data() {
        QTest::addColumn<QString>("plan");
        QTest::newRow("empty") << "";
        QTest::newRow("comments only") << "# line 3\n# to be filled in\n";
        QTest::newRow("line and timing only") << "[line]\nbaud = 9600\n[timing]\nreads = 2\n";
        QTest::newRow("truncated after a header") << "[timing]\nreads = 1\n[analog]\n";
    }

    void planThatJudgesNothingIsAPlanError() {
        QFETCH(QString, plan);
        ModuleOnPty module({"--still", "--ain", "0=999", "--stuck-relay", "1"});
        CheckProgram check(plan);
        const CheckRun run = check.Run({"--port", module.Link()});
        QVERIFY2(run.exitCode == 2, qPrintable(run.out + run.err));
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith("ktw5093-check: " + check.PlanPath() + ": "),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains("judges nothing"), qPrintable(run.err));
        QCOMPARE(module.Counters().modeSwitches, 0L);
    }

    void planPathThatIsNoFileIsRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << QDir::tempPath() << "is a folder";
        QTest::newRow("missing") << QDir::tempPath() + "/no-such-dir-ktw5093/plan.toml"
                                 << "No such file or directory";
    }

    void planPathThatIsNoFileIsRefused() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        ModuleOnPty module({"--still"});
        QProcess program;
        program.start(KTW5093_CHECK_PATH, {"--plan", path, "--port", module.Link()});
        QVERIFY(program.waitForFinished(kRunTimeoutMs));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        QVERIFY2(err.startsWith("ktw5093-check: " + path + ": ") && err.contains(reason),
                 qPrintable(err));
        QCOMPARE(module.Counters().modeSwitches, 0L);
    }

    // Mended: the second Ctrl-C ended the program at once, silently, with relay 1 on and the
    // JUnit file left empty. Now every Ctrl-C ends in the table and the reports, which either
    // show the relays put back or name each one that may not be.
    void everyCtrlCEndsWithTheRelaysAccountedFor_data() {
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("two, 50 ms apart") << 2 << 50;
        QTest::newRow("three, 50 ms apart") << 3 << 50;
        QTest::newRow("the second 300 ms later") << 2 << 300;
    }

    void everyCtrlCEndsWithTheRelaysAccountedFor() {
        QFETCH(int, presses);
        QFETCH(int, gapMs);
        ModuleOnPty module(GoodModuleWith({"--do", "4=1", "--late", "40"}));
        const std::array<std::uint16_t, 4> found{0, 0, 0, 1};
        CheckProgram check(AsFoundPlan());
        const QString junit = check.FilePath("SN-9.xml");
        const QString csv = check.FilePath("line.csv");
        check.Start({"--port", module.Link(), "--junit", junit, "--csv", csv, "--serial", "SN-9"});
        QVERIFY(check.Process().waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(module.Relays()[0] == 1 || module.Relays()[1] == 1,
                                 kStartTimeoutMs);
        for (int i = 0; i < presses; ++i) {
            if (i > 0) {
                QTest::qWait(gapMs); // the operator's rhythm, not a wait for the program
            }
            Send(check.Process(), SIGINT);
        }
        const CheckRun run = check.Finish();
        QVERIFY2(run.exitCode == 1, qPrintable(QString::number(run.exitCode) + run.out + run.err));
        // Stopped in the walk; or, on a slow machine, only in time to stop the waiting for the
        // relays, which then are not proven back.
        QVERIFY2(run.VerdictLine().startsWith("FAIL: stop") ||
                     run.VerdictLine().startsWith("FAIL: restore relays"),
                 qPrintable(run.VerdictLine() + " / " + run.err));

        const QString report = QString::fromUtf8(FileBytes(junit));
        QXmlStreamReader xml(report);
        while (!xml.atEnd()) {
            xml.readNext();
        }
        QVERIFY2(!report.isEmpty() && !xml.hasError(), qPrintable(report));
        const QList<QStringList> records = ParseCsv(FileBytes(csv));
        QCOMPARE(records.size(), 2);
        const QString csvText = records[1].join(',');

        const auto relays = module.Relays();
        bool restored = true;
        for (std::size_t r = 0; r < relays.size(); ++r) {
            if (relays[r] == found[r]) {
                continue;
            }
            restored = false;
            const QString named =
                QString("relay %1 may be left %2").arg(r + 1).arg(relays[r] ? "on" : "off");
            QVERIFY2(run.err.contains(named), qPrintable(named + " / " + run.err));
            QVERIFY2(report.contains(named), qPrintable(named));
            QVERIFY2(csvText.contains(named), qPrintable(named + " / " + csvText));
        }
        const QString relaysRestored = records[1].at(records[0].indexOf("relays_restored"));
        if (restored && run.Row("restore relays").endsWith("PASS")) {
            QCOMPARE(relaysRestored, QString("yes"));
        } else {
            QVERIFY2(relaysRestored.startsWith("no"), qPrintable(relaysRestored));
            QVERIFY2(run.err.contains("may be left"), qPrintable(run.err));
        }
    }

    // Mended: the JUnit file was made empty before the check began, and a check that never
    // finished left it so.
    void interruptedCheckLeavesNoEmptyReport() {
        ModuleOnPty module(GoodModuleWith({"--late", "40"}));
        CheckProgram check;
        const QString junit = check.FilePath("SN-10.xml");
        check.Start({"--port", module.Link(), "--junit", junit});
        QVERIFY(check.Process().waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(module.Relays()[0] == 1, kStartTimeoutMs);
        check.Process().kill();
        check.Finish();
        QVERIFY2(!QFile::exists(junit), "an empty report was left behind");
    }

    // Mended: a row that did not fit (a full disk, a file size limit) was written in part, and
    // the program died of the signal the limit sends. The row goes in whole or not at all, and
    // the failure is said.
    void csvRecordGoesInWholeOrNotAtAll() {
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        {
            ModuleOnPty module(GoodModuleWith({}));
            QCOMPARE(
                check.Run({"--port", module.Link(), "--csv", csv, "--serial", "SN-1"}).exitCode, 0);
        }
        const QByteArray before = FileBytes(csv);
        const qsizetype header = before.indexOf("\r\n") + 2;
        const qsizetype room = (before.size() - header) / 2; // half a record
        check.WrapIn({"prlimit", QString("--fsize=%1").arg(before.size() + room)});
        ModuleOnPty module(GoodModuleWith({}));
        const CheckRun run = check.Run({"--port", module.Link(), "--csv", csv, "--serial", "SN-2"});
        QVERIFY2(run.exitCode == 2, qPrintable(QString::number(run.exitCode) + run.err));
        QCOMPARE(run.VerdictLine(), QString("PASS")); // the verdict is still shown
        QVERIFY2(run.err.contains(csv) && run.err.contains("cannot append the record"),
                 qPrintable(run.err));
        QCOMPARE(FileBytes(csv), before);
    }

    // Mended: a check ended by SIGHUP, or by a second SIGTERM or Ctrl-C, left the terminal's
    // exclusive-use flag set: no program could open the port until the module side restarted.
    void endedBySignalLeavesThePortFree_data() {
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<int>("count");
        QTest::newRow("SIGTERM") << "SIGTERM" << 1;
        QTest::newRow("SIGINT") << "SIGINT" << 1;
        QTest::newRow("SIGHUP") << "SIGHUP" << 1;
        QTest::newRow("SIGTERM twice") << "SIGTERM" << 2;
        QTest::newRow("SIGINT twice") << "SIGINT" << 2;
        QTest::newRow("SIGHUP twice") << "SIGHUP" << 2;
        // `ktw5093-check ... | tee log`: Ctrl-C ends the reader of the output too.
        QTest::newRow("SIGINT, the output's reader gone") << "SIGINT, no reader" << 1;
    }

    void endedBySignalLeavesThePortFree() {
        QFETCH(QString, signalName);
        QFETCH(int, count);
        ModuleOnPty module(GoodModuleWith({"--late", "40"}));
        CheckProgram check;
        std::array<int, 2> output{-1, -1};
        if (signalName.endsWith("no reader")) {
            // Both outputs into a pipe whose reader has already gone.
            QCOMPARE(::pipe(output.data()), 0);
            ::close(output[0]);
            check.Process().setChildProcessModifier([writer = output[1]] {
                ::dup2(writer, STDOUT_FILENO);
                ::dup2(writer, STDERR_FILENO);
            });
        }
        const QString junit = check.FilePath("SN-11.xml");
        check.Start({"--port", module.Link(), "--junit", junit});
        QVERIFY(check.Process().waitForStarted(kStartTimeoutMs));
        if (output[1] >= 0) {
            ::close(output[1]);
        }
        QTRY_VERIFY_WITH_TIMEOUT(module.Relays()[0] == 1, kStartTimeoutMs);
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                QTest::qWait(50); // two apart: a signal sent twice at once arrives once
            }
            Send(check.Process(), SignalNumber(signalName));
        }
        const CheckRun run = check.Finish();
        QVERIFY2(run.exitCode == 1, qPrintable(QString::number(run.exitCode) + run.err));
        QVERIFY(PortOpensAgain(module.Link()));
        QVERIFY(FileBytes(junit).contains("</testsuites>")); // the report is kept whole too
    }

    // Mended: after kill -9 the pseudo-terminal kept the exclusive flag while its other end (the
    // virtual module) stayed open, and every later program found the port "in use".
    void killedProgramLeavesThePortUsable() {
        ModuleOnPty module(GoodModuleWith({"--late", "40"}));
        CheckProgram check;
        check.Start({"--port", module.Link()});
        QVERIFY(check.Process().waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(module.Relays()[0] == 1, kStartTimeoutMs);
        check.Process().kill(); // SIGKILL: nothing of the program runs any more
        QVERIFY(check.Process().waitForFinished(kRunTimeoutMs));
        QVERIFY(PortOpensAgain(module.Link()));
        // A live holder is still kept out.
        rtu::SerialComm holder;
        holder.DeviceName = module.Link().toStdString();
        holder.Open();
        QVERIFY(holder.Connected());
        QVERIFY(!PortOpensAgain(module.Link()));
    }

    // Mended: one message for a missing port, a port held by another program and a port the
    // user may not open.
    void portThatCannotOpenSaysWhy_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "no such port";
        QTest::newRow("held by another program") << "busy"
                                                 << "in use by another program";
        QTest::newRow("a plain file") << "file"
                                      << "not a serial port";
        QTest::newRow("no permission") << "permission"
                                       << "no permission";
    }

    void portThatCannotOpenSaysWhy() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        QString port = module.Link();
        rtu::SerialComm holder;
        if (fault == "missing") {
            port = check.FilePath("ttyUSB9");
        } else if (fault == "busy") {
            holder.DeviceName = port.toStdString();
            holder.Open();
            QVERIFY(holder.Connected());
        } else if (fault == "file") {
            port = check.PlanPath();
        } else if (fault == "permission") {
            // The device node itself, as a user outside its group meets it. Root may open any
            // node, so as root the check runs as nobody.
            port = QFileInfo(module.Link()).symLinkTarget();
            if (::geteuid() == 0) {
                check.ShareWithOthers();
                check.WrapIn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
            } else {
                QVERIFY(::chmod(port.toLocal8Bit().constData(), 0) == 0);
            }
        }
        const CheckRun run = check.Run({"--port", port});
        QVERIFY2(run.exitCode == 3, qPrintable(QString::number(run.exitCode) + run.out + run.err));
        QVERIFY(run.VerdictLine().startsWith("FAIL: open port"));
        QVERIFY2(run.Row("open port").contains(reason), qPrintable(run.out));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        if (fault == "permission") {
            struct stat node {};
            QCOMPARE(::stat(port.toLocal8Bit().constData(), &node), 0);
            const struct group* owner = ::getgrgid(node.st_gid);
            QVERIFY(owner != nullptr);
            QVERIFY2(run.err.contains(QString("group %1").arg(owner->gr_name)),
                     qPrintable(run.err));
            QVERIFY2(run.err.contains("usermod -aG"), qPrintable(run.err));
        }
    }

    void planErrorTouchesNoPort() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check("[analog]\nAIN1 = [12.1, 11.9]\n");
        const CheckRun run = check.Run({"--port", module.Link()});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("ktw5093-check: " + check.PlanPath() + ":2: "),
                 qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(module.Counters().modeSwitches, 0L);
    }

    void usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason"); // in what stderr says
        QTest::newRow("help") << QStringList{"--help"} << 0 << "";
        QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << "--colour";
        // Mended: named no rate that would do.
        QTest::newRow("bad rate")
            << QStringList{"--port", "x", "--baud", "12345"} << 2
            << "baud 12345 is not a rate the tool offers (rates: 300, 600, 1200, 2400, 4800, "
               "9600, 14400, 19200, 28800, 33600, 38400, 57600, 76800, 115200, 230400, 460800, "
               "921600)";
        QTest::newRow("bad address")
            << QStringList{"--port", "x", "--address", "$1FF"} << 2 << "1 to 247";
        QTest::newRow("no port") << QStringList{} << 2 << "no port";
        // The reason, which the message once left out.
        QTest::newRow("report in a missing folder")
            << QStringList{"--port", "x", "--junit", "nodir/r.xml"} << 2
            << "nodir/r.xml: cannot write this report file (No such file or directory)";
    }

    void usage() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        CheckProgram check;
        const CheckRun run = check.Run(args);
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 0) {
            for (const char* option : {"--port", "--baud", "--format", "--address", "--plan",
                                       "--junit", "--csv", "--serial", "--quiet"}) {
                QVERIFY2(run.out.contains(option), option);
            }
            QVERIFY(run.err.isEmpty());
        } else {
            QVERIFY(run.out.isEmpty());
            QVERIFY2(run.err.startsWith("ktw5093-check: "), qPrintable(run.err));
            QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        }
    }

    void quietPrintsTheVerdictOnly() {
        ModuleOnPty module(GoodModuleWith({"--ain", "0=5"}));
        CheckProgram check;
        const CheckRun run = check.Run({"--port", module.Link(), "--quiet"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out.count('\n'), 1);
        QVERIFY(run.out.startsWith("FAIL: read 1 AIN0 (expected 3.9 .. 4.1, measured 5.000)"));
    }

    void junitReportParsesWithTheSteps() {
        ModuleOnPty module(GoodModuleWith({"--ain", "1=13"}));
        CheckProgram check;
        const QString path = check.FilePath("report.xml");
        const CheckRun run =
            check.Run({"--port", module.Link(), "--junit", path, "--serial", "SN<7>&\"x\""});
        QCOMPARE(run.exitCode, 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        int suiteTests = -1;
        int suiteFailures = -1;
        QStringList cases;
        QMap<QString, QString> failures;
        QString serial;
        QString current;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            const auto attrs = xml.attributes();
            if (xml.name() == u"testsuite") {
                suiteTests = attrs.value("tests").toInt();
                suiteFailures = attrs.value("failures").toInt();
            } else if (xml.name() == u"property" && attrs.value("name") == u"serial") {
                serial = attrs.value("value").toString();
            } else if (xml.name() == u"testcase") {
                current = attrs.value("name").toString();
                cases << current;
            } else if (xml.name() == u"failure") {
                failures[current] = xml.readElementText();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(serial, QString("SN<7>&\"x\""));
        QCOMPARE(suiteTests, cases.size());
        QCOMPARE(suiteFailures, 2);
        QVERIFY(cases.contains("local mode"));
        QVERIFY(cases.contains("relay 4 off DO"));
        QVERIFY(cases.contains("restore relays"));
        QCOMPARE(failures.keys(), (QStringList{"read 1 AIN1", "read 2 AIN1"}));
        QCOMPARE(failures["read 1 AIN1"], QString("expected: 11.9 .. 12.1\nmeasured: 13.000"));
    }

    void csvAppendsOneRecordPerModule() {
        CheckProgram check;
        const QString path = check.FilePath("line.csv");
        {
            ModuleOnPty module(GoodModuleWith({}));
            QCOMPARE(
                check.Run({"--port", module.Link(), "--csv", path, "--serial", "SN-1"}).exitCode,
                0);
        }
        {
            ModuleOnPty module(GoodModuleWith({"--ain", "0=3.5"}));
            QCOMPARE(
                check.Run({"--port", module.Link(), "--csv", path, "--serial", "SN \"2\", spare"})
                    .exitCode,
                1);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.endsWith("\r\n"));
        const QList<QStringList> records = ParseCsv(data);
        QCOMPARE(records.size(), 3); // the header once, then one record per module
        const QStringList& header = records[0];
        QVERIFY(header.contains("read2_AIN7"));
        QVERIFY(header.contains("slowest_response_ms"));
        const qsizetype serial = header.indexOf("serial");
        const qsizetype verdict = header.indexOf("verdict");
        const qsizetype firstFailure = header.indexOf("first_failure");
        for (const QStringList& record : records) {
            QCOMPARE(record.size(), header.size());
        }
        QCOMPARE(records[1][serial], QString("SN-1"));
        QCOMPARE(records[1][verdict], QString("PASS"));
        QCOMPARE(records[1][header.indexOf("read1_AIN1")], QString("12.000"));
        QCOMPARE(records[2][serial], QString("SN \"2\", spare"));
        QCOMPARE(records[2][verdict], QString("FAIL"));
        QCOMPARE(records[2][firstFailure], QString("read 1 AIN0"));
        QCOMPARE(records[2][header.indexOf("read1_AIN0")], QString("3.500"));
        bool isNumber = false;
        QVERIFY(records[2][header.indexOf("slowest_response_ms")].toDouble(&isNumber) > 0);
        QVERIFY(isNumber);
    }

    // The rule the station keeps its results file by: records never shift under their header.
    void csvOfAnotherPlanIsRefusedBeforeTheLine() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check; // two reads
        const QString path = check.FilePath("line.csv");
        QStringList columns;
        for (const std::string& name : rtu::check::RecordColumns(1)) {
            columns << QString::fromStdString(name);
        }
        const QByteArray oneRead = columns.join(',').toUtf8() + "\r\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(oneRead);
        }
        const CheckRun run = check.Run({"--port", module.Link(), "--csv", path});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("ktw5093-check: " + path + ": its columns"),
                 qPrintable(run.err));
        QCOMPARE(module.Counters().modeSwitches, 0L);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), oneRead);
    }
};

int RunCheckProgramTests(int argc, char** argv) {
    CheckProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checkprogram.moc"
