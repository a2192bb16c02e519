// ktw5093-check against the virtual module on a pseudo-terminal: verdicts, failing steps, exit
// codes, Ctrl-C, and the JUnit and CSV records.
#include "moduleonpty.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kRunTimeoutMs = 60000;
constexpr int kStartTimeoutMs = 10000;

// The fixture the tests check against: two analog inputs with limits, two inputs with fixed
// states, two loop-backs. The module below is wired to match it.
constexpr const char* kFixturePlan = R"([analog]
AIN0 = [3.9, 4.1]
AIN1 = [11.9, 12.1]
[digital]
DI2 = 0
DI3 = 1
[relays]
walk = [1, 2, 3, 4]
follow = { DI0 = "DO1", DI1 = "DO2" }
[timing]
reads = 2
response_ms = 200
retries = 2
)";

QStringList GoodModuleWith(const QStringList& extra) {
    QStringList args{"--still", "--ain", "0=4",        "--ain",          "1=12",
                     "--di",    "3=1",   "--loopback", "DI0=DO1,DI1=DO2"};
    return args + extra;
}

struct CheckRun {
    int exitCode = -1;
    QString out;
    QString err;

    // The steps the table marks FAIL, in order.
    QStringList FailedSteps() const {
        QStringList failed;
        for (const QString& line : out.split('\n')) {
            const QStringList columns = line.split(QRegularExpression("\\s{2,}"));
            if (columns.size() == 5 && columns.last() == "FAIL") {
                failed << columns.first();
            }
        }
        return failed;
    }
    QString VerdictLine() const { return out.trimmed().split('\n').last(); }
    QString Row(const QString& step) const {
        for (const QString& line : out.split('\n')) {
            if (line.split(QRegularExpression("\\s{2,}")).first() == step) {
                return line;
            }
        }
        return {};
    }
};

class CheckProgram {
public:
    explicit CheckProgram(const QString& plan = kFixturePlan) {
        m_planPath = m_dir.filePath("plan.toml");
        QFile file(m_planPath);
        file.open(QIODevice::WriteOnly);
        file.write(plan.toUtf8());
    }
    QString PlanPath() const { return m_planPath; }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }

    void Start(const QStringList& args) {
        m_process.setProgram(KTW5093_CHECK_PATH);
        m_process.setArguments(QStringList{"--plan", m_planPath} + args);
        m_process.start();
    }
    CheckRun Finish() {
        CheckRun run;
        if (!m_process.waitForFinished(kRunTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished();
        }
        run.exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        run.out = QString::fromUtf8(m_process.readAllStandardOutput());
        run.err = QString::fromUtf8(m_process.readAllStandardError());
        return run;
    }
    CheckRun Run(const QStringList& args) {
        Start(args);
        return Finish();
    }
    QProcess& Process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QString m_planPath;
    QProcess m_process;
};

// RFC 4180 records: quoted fields with doubled quotes, CRLF line ends.
QList<QStringList> ParseCsv(const QByteArray& data) {
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(data);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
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
        // Relay 3 was on when the check began, and is on again after it.
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{0, 0, 1, 0}));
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
        CheckProgram check;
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
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("unknown option") << QStringList{"--colour"} << 2;
        QTest::newRow("bad rate") << QStringList{"--port", "x", "--baud", "1000"} << 2;
        QTest::newRow("bad address") << QStringList{"--port", "x", "--address", "$1FF"} << 2;
        QTest::newRow("no port") << QStringList{} << 2;
    }

    void usage() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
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
        QCOMPARE(header.mid(0, 4), (QStringList{"time", "serial", "verdict", "first_failure"}));
        QVERIFY(header.contains("read2_AIN7"));
        QVERIFY(header.contains("slowest_response_ms"));
        for (const QStringList& record : records) {
            QCOMPARE(record.size(), header.size());
        }
        QCOMPARE(records[1][1], QString("SN-1"));
        QCOMPARE(records[1][2], QString("PASS"));
        QCOMPARE(records[1][header.indexOf("read1_AIN1")], QString("12.000"));
        QCOMPARE(records[2][1], QString("SN \"2\", spare"));
        QCOMPARE(records[2][2], QString("FAIL"));
        QCOMPARE(records[2][3], QString("read 1 AIN0"));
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
        const QByteArray oneRead = "time,serial,verdict,first_failure,read1_AIN0\r\n";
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
