// ktw5093-check with a plan of operator steps: answered from the command line, refused when
// nobody can answer, asked at a terminal (tmux plays the operator); and a module a killed check
// left with a relay on.
#include "checkprogram.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace checkprogram;

namespace {

// The fixture's plan and three operator steps, one held on relay 2.
QString AskPlan() {
    return QString(kFixturePlan) + R"([[ask]]
name = "cable"
text = "插上电缆"
answer = "done"
[[ask]]
name = "DO2 lamp"
text = "继电器2的指示灯亮了吗？"
answer = "yes-no"
expect = "yes"
while_relay = 2
[[ask]]
name = "24V"
text = "端子电压"
answer = "value"
limits = [23.5, 24.5]
unit = "V"
)";
}

QString Field(const QList<QStringList>& records, int record, const QString& column) {
    return records.value(record).value(records.value(0).indexOf(column));
}

// A program run in a terminal of its own: tmux on a socket of the test's, so that the
// operator's keys can be typed into it and its screen read.
class Terminal {
public:
    explicit Terminal(const QString& dir) : m_socket(dir + "/tmux.sock") {}
    ~Terminal() { Tmux({"kill-server"}); }
    void Run(const QString& command) {
        Tmux({"new-session", "-d", "-x", "200", "-y", "50", command});
    }
    QString Screen() { return Tmux({"capture-pane", "-p", "-S", "-50"}); }
    void Type(const QString& keys) {
        Tmux({"send-keys", "-l", keys});
        Tmux({"send-keys", "Enter"});
    }

private:
    QString Tmux(const QStringList& args) {
        QProcess tmux;
        tmux.start("tmux", QStringList{"-S", m_socket} + args);
        tmux.waitForFinished(10000);
        return QString::fromUtf8(tmux.readAllStandardOutput());
    }
    QString m_socket;
};

QString Quoted(const QString& text) {
    return "'" + QString(text).replace("'", "'\\''") + "'";
}

} // namespace

class CheckProgramAskTest : public QObject {
    Q_OBJECT

private slots:
    void answeredFromTheCommandLine() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check(AskPlan());
        const QString csv = check.FilePath("line.csv");
        const QString junit = check.FilePath("SN-1.xml");
        const CheckRun run =
            check.Run({"--port", module.Link(), "--csv", csv, "--junit", junit, "--serial", "SN-1",
                       "--operator", "OP7", "--answer", "cable=done", "--answer", "DO2 lamp=是",
                       "--answer", "24V=24.1"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(run.Row("DO2 lamp").contains("PASS"));
        QVERIFY(run.Row("24V").contains("24.1 V"));
        const QList<QStringList> records = ParseCsv(FileBytes(csv));
        QCOMPARE(records.size(), 2);
        QCOMPARE(Field(records, 1, "ask:DO2 lamp"), QString("yes"));
        QCOMPARE(Field(records, 1, "ask:DO2 lamp:verdict"), QString("PASS"));
        QCOMPARE(Field(records, 1, "ask:24V"), QString("24.1 V"));
        QCOMPARE(Field(records, 1, "ask:cable:verdict"), QString("PASS"));
        QVERIFY(!Field(records, 1, "ask:cable:ms").isEmpty());
        const QString report = QString::fromUtf8(FileBytes(junit));
        QVERIFY2(report.contains("name=\"DO2 lamp\"") &&
                     report.contains("operator step, answered by OP7"),
                 qPrintable(report));

        // A wrong answer fails its step, and the file takes the record under the same header.
        const CheckRun wrong = check.Run({"--port", module.Link(), "--csv", csv, "--serial", "SN-1",
                                          "--answer", "cable=done", "--answer", "DO2 lamp=n",
                                          "--answer", "24V=23"});
        QCOMPARE(wrong.exitCode, 1);
        QCOMPARE(wrong.FailedSteps(), (QStringList{"24V", "DO2 lamp"}));
        const QList<QStringList> both = ParseCsv(FileBytes(csv));
        QCOMPARE(both.size(), 3);
        QCOMPARE(Field(both, 2, "ask:DO2 lamp"), QString("no"));
        QCOMPARE(Field(both, 2, "first_failure"), QString("24V"));
    }

    void refusedWhenNobodyCanAnswer_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("said");
        QTest::newRow("none given")
            << QStringList{} << "the operator steps 'cable', 'DO2 lamp', '24V' have no answer";
        QTest::newRow("one left") << QStringList{"--answer", "cable=done", "--answer", "24V=24"}
                                  << "the operator steps 'DO2 lamp' have no answer";
        QTest::newRow("no such step") << QStringList{"--answer", "cabel=done"}
                                      << "the plan has no ask named 'cabel'";
        QTest::newRow("not an answer") << QStringList{"--answer", "24V=high"} << "answer a number";
    }

    // A script must never hang waiting for a person: no terminal, no answers, nothing sent.
    void refusedWhenNobodyCanAnswer() {
        QFETCH(QStringList, answers);
        QFETCH(QString, said);
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check(AskPlan());
        const QString csv = check.FilePath("line.csv");
        const CheckRun run = check.Run(QStringList{"--port", module.Link(), "--csv", csv} + answers);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QCOMPARE(module.Counters().modeSwitches, 0L);
        QCOMPARE(module.Counters().reads, 0L);
        QVERIFY(!QFile::exists(csv));
    }

    void askedAtATerminal() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check(AskPlan());
        const QString csv = check.FilePath("line.csv");
        const QString rc = check.FilePath("rc");
        Terminal terminal(check.FilePath(""));
        terminal.Run(QString("%1 --plan %2 --port %3 --csv %4 --serial SN-2; echo $? > %5; sleep 60")
                         .arg(Quoted(KTW5093_CHECK_PATH), Quoted(check.PlanPath()),
                              Quoted(module.Link()), Quoted(csv), Quoted(rc)));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.Screen().contains("Enter when done"), kStartTimeoutMs);
        QVERIFY(terminal.Screen().contains("[cable] 插上电缆"));
        terminal.Type(""); // Enter: done
        QTRY_VERIFY_WITH_TIMEOUT(terminal.Screen().contains("the value in V"), kStartTimeoutMs);
        terminal.Type("about 24"); // no answer: asked again
        QTRY_VERIFY_WITH_TIMEOUT(terminal.Screen().contains("is no answer here"), kStartTimeoutMs);
        terminal.Type("24.2");
        QTRY_VERIFY_WITH_TIMEOUT(terminal.Screen().contains("y/yes/是 or n/no/否"), kRunTimeoutMs);
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{0, 1, 0, 0})); // held on
        terminal.Type("是");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rc) && !FileBytes(rc).isEmpty(), kRunTimeoutMs);
        QCOMPARE(FileBytes(rc).trimmed(), QByteArray("0"));
        const QList<QStringList> records = ParseCsv(FileBytes(csv));
        QCOMPARE(Field(records, 1, "ask:24V"), QString("24.2 V"));
        QCOMPARE(Field(records, 1, "ask:DO2 lamp"), QString("yes"));
        QVERIFY(Field(records, 1, "ask:DO2 lamp:ms").toDouble() > 0.0); // the operator's time
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{}));
    }

    // Mended: a check killed in its walk left relay 1 on, and the next took that for the
    // module's own state, put it back on and passed it with `relays_restored yes`.
    void aRelayLeftOnByAKilledCheckIsSwitchedOff() {
        ModuleOnPty module(GoodModuleWith({"--late", "40"}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        check.Start({"--port", module.Link(), "--csv", csv, "--serial", "SN-3"});
        QVERIFY(check.Process().waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(module.Relays()[0] == 1, kStartTimeoutMs);
        ::kill(static_cast<pid_t>(check.Process().processId()), SIGKILL);
        check.Finish();
        QCOMPARE(module.Relays()[0], std::uint16_t(1)); // left on

        const CheckRun next = check.Run({"--port", module.Link(), "--csv", csv, "--serial", "SN-3"});
        QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
        QVERIFY(next.Row("relays found").contains("DO1 on"));
        QVERIFY(next.Row("restore relays").contains("0 0 0 0"));
        const QList<QStringList> records = ParseCsv(FileBytes(csv));
        QCOMPARE(Field(records, 1, "start_DO1"), QString("1"));
        QCOMPARE(Field(records, 1, "relays_restored"), QString("yes"));
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{})); // leaves with every relay off
    }

private:
    static QByteArray FileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

int RunCheckProgramAskTests(int argc, char** argv) {
    CheckProgramAskTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checkprogramasks.moc"
