// The records of ktw5093-check against the virtual module: who, where, which plan and software,
// which attempt and how hard the line worked, in the CSV and the JUnit file alike; the retest
// policy; a results file cut short or of the old layout.
#include "checkprogram.h"

#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/resultsfile.h"
#include "check/resultslock.h"

#include <sys/stat.h>

#include <QSysInfo>
#include <QXmlStreamReader>
#include <QtTest>

using namespace checkprogram;

namespace {

// The fixture plan with a retest policy.
QString PlanWithPolicy(int maxAttempts) {
    // The section is joined straight onto kFixturePlan, so that text has to end with a line break
    // and must have no [station] of its own, since TOML refuses a table defined twice.
    return QString(kFixturePlan) + QString("[station]\nmax_attempts = %1\n").arg(maxAttempts);
}

QStringList Header() {
    QStringList names;
    for (const std::string& name : rtu::check::RecordColumns(2)) {
        names << QString::fromStdString(name);
    }
    return names;
}

// The records of a results file as a map per record: column name to value.
QList<QMap<QString, QString>> Records(const QString& path) {
    // An unreadable file gives an empty list, not a failure, so callers that use first() or last()
    // on the result compare its size beforehand: neither may be called on an empty list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QStringList> rows = ParseCsv(file.readAll());
    QList<QMap<QString, QString>> records;
    // Row 0 is the header and names the cells of the rows after it. A short row lacks its last
    // columns, and looking one of them up gives an empty text; cells beyond the header are
    // dropped.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QMap<QString, QString> record;
        for (qsizetype c = 0; c < rows[0].size() && c < rows[r].size(); ++c) {
            record[rows[0][c]] = rows[r][c];
        }
        records << record;
    }
    return records;
}

// Gathers property elements at any depth; a name met again replaces the earlier value. Broken XML
// ends the loop as well, because atEnd() turns true on an error, and what was read up to there is
// returned.
QMap<QString, QString> JUnitProperties(const QString& path) {
    QFile file(path);
    QMap<QString, QString> properties;
    if (!file.open(QIODevice::ReadOnly)) {
        return properties;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"property") {
            properties[xml.attributes().value("name").toString()] =
                xml.attributes().value("value").toString();
        }
    }
    return properties;
}

// Has the sha256sum tool work the sum out, apart from the program under test, and keeps the first
// field of its output. A tool that can't be started or runs too long gives an empty text.
QString Sha256Sum(const QString& path) {
    QProcess sum;
    sum.start("sha256sum", {path});
    if (!sum.waitForFinished(kRunTimeoutMs)) {
        return {};
    }
    return QString::fromUtf8(sum.readAllStandardOutput()).section(' ', 0, 0);
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lock requests waiting for the file at `path` (Linux's /proc/locks marks them "->").
int BlockedLocks(const QString& path) {
    struct stat status {};
    if (::stat(path.toLocal8Bit().constData(), &status) != 0) {
        return 0;
    }
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QString inode = QString(":%1 ").arg(quint64(status.st_ino));
    int blocked = 0;
    for (const QString& line : QString::fromLatin1(locks.readAll()).split('\n')) {
        blocked += line.contains("->") && line.contains(inode) ? 1 : 0;
    }
    return blocked;
}

// The file is closed, and so flushed, on return, which the next run of the program relies on. By
// default a failed check leaves only this helper: the test is marked failed but its caller goes
// on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class CheckRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void everyRecordCarriesWhoWhereWhatAndHow() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        const QString junit = check.FilePath("SN-1.xml");
        const CheckRun run =
            check.Run({"--port", module.Link(), "--serial", "SN-1", "--csv", csv, "--junit", junit,
                       "--station", "line3-bench2", "--operator", "E1042"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(ParseCsv(file.readAll()).first(), Header());
        const auto records = Records(csv);
        QCOMPARE(records.size(), 1);
        const QMap<QString, QString>& record = records.first();
        const QString sha256 = Sha256Sum(check.PlanPath());
        QCOMPARE(sha256.size(), 64);
        QCOMPARE(record["station"], QString("line3-bench2"));
        QCOMPARE(record["operator"], QString("E1042"));
        QCOMPARE(record["serial"], QString("SN-1"));
        QCOMPARE(record["attempt"], QString("1"));
        QCOMPARE(record["verdict"], QString("PASS"));
        QCOMPARE(record["plan"], check.PlanPath());
        QCOMPARE(record["plan_sha256"], sha256);
        QVERIFY2(record["software"].startsWith("ktw5093-check 1."), qPrintable(record["software"]));
        // Every request the module answered, each once (local mode has no answer).
        QCOMPARE(record["requests"].toLong(),
                 module.Counters().reads + module.Counters().relayWrites);
        QCOMPARE(record["retries"], QString("0"));
        QVERIFY(record["slowest_response_ms"].toDouble() > 0);

        // The JUnit file says the same.
        const QMap<QString, QString> properties = JUnitProperties(junit);
        for (const char* name : {"station", "operator", "serial", "attempt", "plan", "plan_sha256",
                                 "software", "requests", "retries", "record_id"}) {
            QVERIFY2(properties.contains(name), name);
            QCOMPARE(properties[name], record[name]);
        }
        QVERIFY(properties.contains("slowest_response_ms"));
        QVERIFY(rtu::check::IsRecordId(record["record_id"].toStdString()));
        QCOMPARE(record["marginal"], QString());
    }

    void stationIsTheHostUnlessNamed() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        QCOMPARE(check.Run({"--port", module.Link(), "--csv", csv}).exitCode, 0);
        const auto records = Records(csv);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first()["station"], QSysInfo::machineHostName());
        QCOMPARE(records.first()["operator"], QString());
        QCOMPARE(records.first()["attempt"], QString()); // no serial: no attempt
    }

    // Passed tests count as attempts too: all five runs pass, and SN-A, with the first, third and
    // fourth, gets 1, 2, 3, while SN-B, with the second and fifth, gets 1, 2.
    void attemptsCountUpPerSerial() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        for (const char* serial : {"SN-A", "SN-B", "SN-A", "SN-A", "SN-B"}) {
            const CheckRun run = check.Run({"--port", module.Link(), "--serial", serial, "--csv",
                                            csv, "--junit", check.FilePath("r.xml")});
            QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        }
        QStringList attempts;
        for (const auto& record : Records(csv)) {
            attempts << record["serial"] + ":" + record["attempt"];
        }
        QCOMPARE(attempts, (QStringList{"SN-A:1", "SN-B:1", "SN-A:2", "SN-A:3", "SN-B:2"}));
        QCOMPARE(JUnitProperties(check.FilePath("r.xml"))["attempt"], QString("2"));
    }

    // Mended: two check programs creating one results file at once wrote two header rows (every
    // later run was refused), and one serial on both counted 1, 1. The attempt and the row are
    // one step under the file's lock. The programs stop where they have read what decides their
    // row (KTW5093_TEST_APPEND_GATE) until one is there and the other waits on the lock, or,
    // without a lock, both are there: they then append at the same moment, every run.
    void twoProgramsOnOneResultsFileCountUp() {
        ModuleOnPty first(GoodModuleWith({}));
        ModuleOnPty second(GoodModuleWith({}));
        CheckProgram one;
        CheckProgram two;
        const QString csv = one.FilePath("race.csv");
        QTemporaryDir gate;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KTW5093_TEST_APPEND_GATE", gate.path());
        one.Process().setProcessEnvironment(environment);
        two.Process().setProcessEnvironment(environment);
        one.Start({"--port", first.Link(), "--serial", "SN-R", "--csv", csv});
        two.Start({"--port", second.Link(), "--serial", "SN-R", "--csv", csv});
        const auto atTheGate = [&] {
            return QDir(gate.path()).entryList({"read-*"}, QDir::Files).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(atTheGate() == 2 || (atTheGate() == 1 && BlockedLocks(csv) == 1),
                                 kRunTimeoutMs);
        WriteFile(gate.filePath("open"), "\n");
        const CheckRun a = one.Finish();
        const CheckRun b = two.Finish();
        QVERIFY2(a.exitCode == 0 && b.exitCode == 0, qPrintable(a.err + b.err));
        QCOMPARE(FileBytes(csv).count("time,station,"), 1);
        QStringList attempts;
        for (const auto& record : Records(csv)) {
            attempts << record["attempt"];
        }
        QCOMPARE(attempts, (QStringList{"1", "2"}));
        // And the file goes on being taken.
        const CheckRun third = one.Run({"--port", first.Link(), "--serial", "SN-R", "--csv", csv});
        QVERIFY2(third.exitCode == 0, qPrintable(third.err));
        QCOMPARE(Records(csv).last()["attempt"], QString("3"));
    }

    // Mended: the check program kept a 200-character serial that the station cut to 128, and
    // took any text; one rule now, and the plan's serial_pattern, before the module is touched.
    void serialOutsideTheRuleIsRefusedBeforeTheModule_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("reason");
        QTest::newRow("200 characters")
            << QStringList{"--serial", QString(200, 'A')} << "200 characters long; at most 128";
        QTest::newRow("a tab") << QStringList{"--serial", "SN\t1"} << "control character";
        QTest::newRow("a formula")
            << QStringList{"--serial", "=HYPERLINK(\"x\")"} << "as a formula";
        QTest::newRow("operator formula") << QStringList{"--serial", "SN-1", "--operator", "@E1"}
                                          << "the operator '@E1' begins with";
        QTest::newRow("the plan's pattern")
            << QStringList{"--serial", "EFGHIJKLMNOP"}
            << "does not match the plan's serial_pattern 'KTW[0-9]{4}|SN";
        QTest::newRow("the plan's operator pattern")
            << QStringList{"--serial", "KTW0001", "--operator", "KTW0002"}
            << "the operator 'KTW0002' does not match the plan's operator_pattern";
    }
    void serialOutsideTheRuleIsRefusedBeforeTheModule() {
        QFETCH(QStringList, given);
        QFETCH(QString, reason);
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check(QString(kFixturePlan) +
                           "[station]\nserial_pattern = 'KTW[0-9]{4}|SN.*|=.*|A+'\n"
                           "operator_pattern = 'E\\d+|@E1'\n");
        const QString csv = check.FilePath("line.csv");
        QStringList args{"--port", module.Link(), "--csv", csv};
        for (QString& arg : given) {
            arg.replace("\\t", "\t");
        }
        const CheckRun run = check.Run(args + given);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY2(run.err.contains("nothing was sent to the module"), qPrintable(run.err));
        QVERIFY(!run.err.contains('\t'));
        QCOMPARE(module.Counters().modeSwitches, 0L);
        QVERIFY(!QFile::exists(csv));
    }

    // Mended: --station took a name a spreadsheet runs as a formula, into the file and the
    // database; the rule of a serial now, before the module is touched.
    void stationNameOutsideTheRuleIsRefused() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        const CheckRun run =
            check.Run({"--port", module.Link(), "--csv", csv, "--station", "@SUM(A1)"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("--station: the station '@SUM(A1)' begins with"),
                 qPrintable(run.err));
        QCOMPARE(module.Counters().modeSwitches, 0L);
        QVERIFY(!QFile::exists(csv));
    }

    // After max_attempts failed tests the serial goes to repair: nothing reaches the module, the
    // refusal is recorded with its reason.
    void maxAttemptsRefusesTheNextTry() {
        ModuleOnPty failing(GoodModuleWith({"--ain", "0=5"}));
        CheckProgram check(PlanWithPolicy(2));
        const QString csv = check.FilePath("line.csv");
        const QStringList args{"--port", failing.Link(), "--serial", "SN-X", "--csv", csv};
        const QStringList other{"--port", failing.Link(), "--serial", "SN-OTHER", "--csv", csv};
        QCOMPARE(check.Run(args).exitCode, 1);
        QCOMPARE(check.Run(other).exitCode, 1);
        QCOMPARE(check.Run(args).exitCode, 1);
        // A refusal exits with 1 just as a failed test does, so the exit code can't tell them
        // apart. The mode switches can: noted after three real tests, they must stay put for the
        // refused one and grow again for SN-OTHER.
        const long switches = failing.Counters().modeSwitches;

        const CheckRun refused = check.Run(args);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.VerdictLine().startsWith("FAIL: retest policy"),
                 qPrintable(refused.VerdictLine()));
        QVERIFY(refused.VerdictLine().contains("2 failed tests: send to repair"));
        QCOMPARE(failing.Counters().modeSwitches, switches); // the module saw nothing

        const auto records = Records(csv);
        // Three tests and the refusal, which is a record too and takes the next attempt number,
        // though nothing was measured.
        QCOMPARE(records.size(), 4);
        const auto& last = records.last();
        QCOMPARE(last["serial"], QString("SN-X"));
        QCOMPARE(last["verdict"], QString("REFUSED"));
        QCOMPARE(last["first_failure"], QString("retest policy"));
        QCOMPARE(last["attempt"], QString("3"));
        QCOMPARE(last["requests"], QString("0"));
        // Another serial is tested as before.
        QCOMPARE(check.Run(other).exitCode, 1);
        QVERIFY(failing.Counters().modeSwitches > switches);
    }

    // A crash in the middle of a write: the cut-off line is told, not counted, and moved aside
    // before the next record, which is whole on a line of its own.
    void tornLastLineIsToldAndMovedAside() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        QCOMPARE(check.Run({"--port", module.Link(), "--serial", "SN-T", "--csv", csv}).exitCode,
                 0);
        const QByteArray whole = FileBytes(csv);
        const QByteArray torn = "2026-12-15T10:30:05Z,bench,E1,SN-T,2,PA";
        WriteFile(csv, whole + torn);

        const CheckRun run = check.Run({"--port", module.Link(), "--serial", "SN-T", "--csv", csv});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.err.contains(csv + ":3: the last line has no line end and does not read as "
                                        "a record"),
                 qPrintable(run.err));
        const QByteArray after = FileBytes(csv);
        QVERIFY(after.startsWith(whole));
        QVERIFY(!after.contains(torn));
        QCOMPARE(after.count("\r\n"), 3);
        QVERIFY(after.endsWith("\r\n"));
        const auto records = Records(csv);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.last()["attempt"], QString("2")); // the torn one did not count
        QCOMPARE(FileBytes(csv + ".torn"), torn + "\r\n");
    }

    void resultsFileOfTheOldLayoutIsRefused() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        const QByteArray old = "time,serial,verdict,first_failure,read1_AIN0,read1_AIN1\r\n"
                               "2026-12-15T11:19:17Z,SN-0042,PASS,,4.020,12.000\r\n";
        WriteFile(csv, old);
        const CheckRun run = check.Run({"--port", module.Link(), "--serial", "SN-1", "--csv", csv});
        // Exit code 2 sets a run that could not be done apart from a module that failed, which
        // gives 1. The header has to be checked before a test begins, as the module must see no
        // mode switch.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("ktw5093-check: " + csv + ":1: the header is the old layout"),
                 qPrintable(run.err));
        QVERIFY(run.err.contains("start a new results file"));
        QCOMPARE(FileBytes(csv), old);
        QCOMPARE(module.Counters().modeSwitches, 0L);
    }

    // A file begun by the previous release: read as it is (its attempts count), rewritten once
    // with the new columns before the record, the old kept beside it, and said once.
    void resultsFileOfThePreviousReleaseIsRewrittenOnce() {
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        QCOMPARE(check.Run({"--port", module.Link(), "--serial", "SN-P", "--csv", csv}).exitCode,
                 0);
        // The same file as the previous release wrote it: without marginal and record_id.
        QList<QStringList> rows = ParseCsv(FileBytes(csv));
        const qsizetype marginal = rows[0].indexOf("marginal");
        const qsizetype recordId = rows[0].indexOf("record_id");
        QByteArray previous;
        for (QStringList& row : rows) {
            row.removeAt(recordId);
            row.removeAt(marginal);
            previous += row.join(',').toUtf8() + "\r\n";
        }
        WriteFile(csv, previous);
        const QString derived = QString::fromStdString(
            rtu::check::ReadResultsText(previous.toStdString()).records.at(0).recordId);

        const CheckRun run = check.Run({"--port", module.Link(), "--serial", "SN-P", "--csv", csv});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.err.count("rewritten once with the columns marginal and record_id"), 1);
        QVERIFY2(run.err.contains(csv + ".bak"), qPrintable(run.err));
        QCOMPARE(FileBytes(csv + ".bak"), previous);
        QCOMPARE(ParseCsv(FileBytes(csv)).first(), Header());
        const auto records = Records(csv);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0]["record_id"], derived);
        QCOMPARE(records[1]["attempt"], QString("2"));
        QVERIFY(records[1]["record_id"] != derived);

        const CheckRun next =
            check.Run({"--port", module.Link(), "--serial", "SN-P", "--csv", csv});
        QCOMPARE(next.exitCode, 0);
        QVERIFY(!next.err.contains("rewritten")); // said once
        QCOMPARE(Records(csv).size(), 3);
    }

    // Every third answer dropped: each is asked again once, and the record says how often.
    void retriesAreCounted_data() {
        // The period stands twice in a row, as the module's argument and as the number the test
        // divides by, and both must agree; 0 means no faults.
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("every");
        QTest::newRow("a clean line") << QStringList{} << 0;
        QTest::newRow("every third answer dropped")
            << QStringList{"--drop", "--fault-every", "3"} << 3;
    }
    void retriesAreCounted() {
        QFETCH(QStringList, faults);
        QFETCH(int, every);
        ModuleOnPty module(GoodModuleWith(faults));
        CheckProgram check;
        const QString csv = check.FilePath("line.csv");
        const CheckRun run = check.Run({"--port", module.Link(), "--serial", "SN-R", "--csv", csv});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        const auto records = Records(csv);
        QCOMPARE(records.size(), 1);
        // Dropped answers are counted as well. With 31 requests at the module, 31 / 3 gives 10
        // retries, and the record has the other 21 as requests. A repeat comes right after its
        // drop, so it is never itself the third.
        const long answered = module.Counters().reads + module.Counters().relayWrites;
        const int retries = records.first()["retries"].toInt();
        QCOMPARE(retries, every == 0 ? 0 : int(answered / every));
        // Were the run too short for a single drop, 0 retries would match 0 expected and prove
        // nothing.
        QVERIFY(every == 0 || retries > 0);
        QCOMPARE(records.first()["requests"].toInt() + retries, int(answered));
    }
};

// Returns what qExec gives: 0 when the tests passed, otherwise the number that failed.
int RunCheckRecordsTests(int argc, char** argv) {
    CheckRecordsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checkrecords.moc"
