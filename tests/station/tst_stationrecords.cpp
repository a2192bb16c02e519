// The station's records against the virtual module: who, where, which plan, software and
// attempt in every record; the operator's badge; the retest policy; the day's counts and recent
// list rebuilt from the results file after the station was killed; a torn last line; a results
// file of the old layout; the line's retries beside the verdict and the amber warning.
#include "moduleonpty.h"
#include "stationwindowfixture.h"

#include "check/sharedresults.h"

#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace stationwindowfixture;
using State = StationWindow::State;

namespace {

// Set in the environment of the station this test starts and kills: the folder it works in.
constexpr const char* kChildFolder = "KTW5093_STATION_RECORDS_CHILD";

// A station working in `folder`, as one started there with these options each time.
StationOptions OptionsIn(const QString& folder, const QString& port) {
    StationOptions options;
    options.planPath = folder.toStdString() + "/plan.toml";
    options.line.port = port.toStdString();
    options.resultsPath = folder.toStdString() + "/line.csv";
    options.station = "bench-1";
    options.operatorId = "E1042";
    return options;
}

QStringList Counts(const StationWindow& window) {
    return {window.TestedCount()->text(), window.PassedCount()->text(),
            window.FailedCount()->text(), window.FirstPassYieldLabel()->text(),
            window.YieldLabel()->text()};
}

QStringList RecentList(const StationWindow& window) {
    QStringList items;
    for (int i = 0; i < window.RecentList()->count(); ++i) {
        items << window.RecentList()->item(i)->text();
    }
    return items;
}

bool ScanIn(StationWindow& window, const QString& serial) {
    QSignalSpy shown(&window, &StationWindow::outcomeShown);
    QTest::keyClicks(window.SerialEdit(), serial);
    QTest::keyClick(window.SerialEdit(), Qt::Key_Return);
    return !shown.isEmpty() || shown.wait(kRunTimeoutMs);
}

// The station this test kills: tests a few modules, says what it shows, then waits to be killed.
int RunStationToBeKilled(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = qEnvironmentVariable(kChildFolder);
    ModuleOnPty good({"--still"});
    ModuleOnPty stuck({"--still", "--stuck-relay", "2"});
    StationWindow window(OptionsIn(folder, stuck.Link()));
    window.show();
    // A fails, B passes, A passes after a reseat, C fails.
    const std::pair<const char*, ModuleOnPty*> modules[] = {
        {"A", &stuck}, {"B", &good}, {"A", &good}, {"C", &stuck}};
    for (const auto& [serial, module] : modules) {
        window.PortEdit()->setText(module->Link());
        if (!ScanIn(window, serial)) {
            return 1;
        }
    }
    QTextStream out(stdout);
    for (const QString& count : Counts(window)) {
        out << "COUNT " << count << '\n';
    }
    for (const QString& item : RecentList(window)) {
        out << "RECENT " << item << '\n';
    }
    out << "READY" << Qt::endl;
    while (true) {
        QThread::sleep(1); // until SIGKILL
    }
}

QString Sha256Sum(const QString& path) {
    QProcess sum;
    sum.start("sha256sum", {path});
    sum.waitForFinished(kRunTimeoutMs);
    return QString::fromUtf8(sum.readAllStandardOutput()).section(' ', 0, 0);
}

// The records as column name to value.
QList<QMap<QString, QString>> Records(const QString& path) {
    const QStringList rows = CsvRows(path);
    QList<QMap<QString, QString>> records;
    if (rows.isEmpty()) {
        return records;
    }
    const QStringList header = rows.first().split(',');
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList fields = rows[r].split(','); // the tests' texts hold no commas
        QMap<QString, QString> record;
        for (qsizetype c = 0; c < header.size() && c < fields.size(); ++c) {
            record[header[c]] = fields[c];
        }
        records << record;
    }
    return records;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void AddToFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class StationRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void everyRecordSaysWhoWhereWhichPlanAndAttempt() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        for (const char* serial : {"A", "B", "A"}) {
            QVERIFY(station.Scan(serial));
            QCOMPARE(station.window->CurrentState(), State::Pass);
        }
        const auto records = Records(station.Csv());
        QCOMPARE(records.size(), 3);
        QStringList attempts;
        for (const auto& record : records) {
            QCOMPARE(record["station"], QString("bench-1"));
            QCOMPARE(record["operator"], QString("E1042"));
            QCOMPARE(record["plan_sha256"],
                     Sha256Sum(QString::fromStdString(station.options.planPath)));
            QVERIFY2(record["software"].startsWith("ktw5093-station 1."),
                     qPrintable(record["software"]));
            QVERIFY(record["requests"].toInt() > 0);
            QCOMPARE(record["retries"], QString("0"));
            attempts << record["serial"] + ":" + record["attempt"];
        }
        QCOMPARE(attempts, (QStringList{"A:1", "B:1", "A:2"}));
    }

    // The badge fills the operator field at the start of a shift; it stays, also across a
    // restart; without it nothing is tested.
    void operatorComesFromTheBadgeAndStays() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        station.options.operatorId.clear();
        station.Open();
        QCOMPARE(station.window->OperatorEdit()->text(), QString());
        QCOMPARE(station.window->focusWidget(), station.window->OperatorEdit());

        QTest::keyClicks(station.window->SerialEdit(), "K1");
        QTest::keyClick(station.window->SerialEdit(), Qt::Key_Return);
        QVERIFY(!station.window->Running());
        QCOMPARE(station.window->Detail()->text(), T("请先扫描工牌（操作员）"));
        QCOMPARE(station.window->focusWidget(), station.window->OperatorEdit());

        QTest::keyClicks(station.window->OperatorEdit(), "E2001");
        QTest::keyClick(station.window->OperatorEdit(), Qt::Key_Return);
        QCOMPARE(station.window->focusWidget(), station.window->SerialEdit());
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        QTest::keyClick(station.window->SerialEdit(), Qt::Key_Return); // K1 is still there
        QVERIFY(shown.wait(kRunTimeoutMs));
        QVERIFY(station.Scan("K2"));
        QCOMPARE(station.window->OperatorEdit()->text(), QString("E2001"));
        QCOMPARE(Records(station.Csv()).last()["operator"], QString("E2001"));

        station.Open(); // a restart
        QCOMPARE(station.window->OperatorEdit()->text(), QString("E2001"));
    }

    void maxAttemptsSendsToRepair() {
        ModuleOnPty stuck({"--still", "--stuck-relay", "2"});
        Station station(stuck.Link(), "[station]\nmax_attempts = 2\n");
        for (const char* serial : {"X", "Y", "X"}) {
            QVERIFY(station.Scan(serial));
            QCOMPARE(station.window->CurrentState(), State::Fail);
        }
        const QStringList counts = station.Counts();
        const long switches = stuck.Counters().modeSwitches;

        QVERIFY(station.Scan("X"));
        QCOMPARE(station.window->CurrentState(), State::Repair);
        QCOMPARE(station.Banner(), T("送修"));
        QVERIFY2(station.window->Detail()->text().contains("X") &&
                     station.window->Detail()->text().contains("max_attempts = 2"),
                 qPrintable(station.window->Detail()->text()));
        QCOMPARE(stuck.Counters().modeSwitches, switches);         // nothing went to the module
        QCOMPARE(station.Counts(), counts);                        // nothing counted
        QCOMPARE(station.window->SerialEdit()->text(), QString()); // on to the next module
        QVERIFY(station.window->RecentList()->item(0)->text().endsWith(T("X  送修")));
        const auto last = Records(station.Csv()).last();
        QCOMPARE(last["verdict"], QString("REFUSED"));
        QCOMPARE(last["first_failure"], QString("retest policy"));
        QCOMPARE(last["attempt"], QString("3"));

        // Y has failed once only.
        QVERIFY(station.Scan("Y"));
        QCOMPARE(station.window->CurrentState(), State::Fail);
        // A restart still knows X.
        station.Open();
        QVERIFY(station.Scan("X"));
        QCOMPARE(station.window->CurrentState(), State::Repair);
    }

    // Killed with SIGKILL after several modules, the station started again shows the same
    // counts and recent list, from the records alone.
    void countsAndRecentListSurviveSigkill() {
        QTemporaryDir dir;
        WriteTestPlan(dir);
        QProcess station;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildFolder, dir.path());
        // Its modules' folders, which a killed program leaves behind, go with the test's.
        QVERIFY(QDir(dir.path()).mkdir("tmp"));
        environment.insert("TMPDIR", dir.filePath("tmp"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        station.setProcessEnvironment(environment);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QCoreApplication::applicationFilePath(), {});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += station.readAllStandardOutput()).contains("READY\n"),
                                 4 * kRunTimeoutMs);
        QCOMPARE(::kill(static_cast<pid_t>(station.processId()), SIGKILL), 0);
        QVERIFY(station.waitForFinished(kRunTimeoutMs));
        QCOMPARE(station.exitStatus(), QProcess::CrashExit);

        QStringList counts;
        QStringList recent;
        for (const QString& line : QString::fromUtf8(said).split('\n')) {
            if (line.startsWith("COUNT ")) {
                counts << line.mid(6);
            } else if (line.startsWith("RECENT ")) {
                recent << line.mid(7);
            }
        }
        // A: FAIL then PASS, B: PASS, C: FAIL.
        QCOMPARE(counts, (QStringList{"3", "2", "1", "33.3 %", "66.7 %"}));
        QCOMPARE(recent.size(), 4);

        StationWindow again(OptionsIn(dir.path(), dir.filePath("no-port")));
        again.show();
        QCOMPARE(Counts(again), counts);
        QCOMPARE(RecentList(again), recent);
        QVERIFY(again.Tally().IsRepeat("C"));
        // Only the port (none here) keeps it from testing: the records are fine.
        QCOMPARE(again.Banner()->text(), T("串口不可用"));
        QVERIFY2(!again.Detail()->text().contains(T("结果无法保存")),
                 qPrintable(again.Detail()->text()));
    }

    // The yields of the table: A fails then passes, B passes.
    void firstPassAndFinalYield() {
        ModuleOnPty good({"--still"});
        ModuleOnPty stuck({"--still", "--stuck-relay", "2"});
        Station station(stuck.Link());
        QVERIFY(station.Scan("A"));
        station.window->PortEdit()->setText(good.Link());
        QVERIFY(station.Scan("B"));
        QVERIFY(station.Scan("A"));
        QCOMPARE(station.Counts(), (QStringList{"2", "2", "0", "50.0 %", "100.0 %"}));
    }

    // A crash in the middle of a write left a last line without its line end: said at start,
    // not counted, moved aside before the next record.
    void tornLastLineIsToldNotCountedAndMovedAside() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        QVERIFY(station.Scan("A"));
        const QByteArray torn = "2026-12-15T10:30:05Z,bench-1,E1042,B,1,PA";
        AddToFile(station.Csv(), torn);

        station.Open();
        const QString said = station.window->statusBar()->currentMessage();
        QVERIFY2(said.contains(T("第 3 行")) && said.contains("line.csv.torn"), qPrintable(said));
        QCOMPARE(station.Counts(), (QStringList{"1", "1", "0", "100.0 %", "100.0 %"}));
        QCOMPARE(station.window->RecentList()->count(), 1);

        QVERIFY(station.Scan("B"));
        QCOMPARE(station.window->CurrentState(), State::Pass);
        const QByteArray after = FileBytes(station.Csv());
        QVERIFY(!after.contains(torn));
        QVERIFY(after.endsWith("\r\n"));
        QCOMPARE(Records(station.Csv()).size(), 2);
        QCOMPARE(Records(station.Csv()).last()["attempt"], QString("1"));
        QCOMPARE(FileBytes(station.Csv() + ".torn"), torn + "\r\n");
    }

    void resultsFileOfTheOldLayoutIsRefusedAtStart() {
        ModuleOnPty sim({"--still"});
        QTemporaryDir dir;
        WriteTestPlan(dir);
        const StationOptions options = OptionsIn(dir.path(), sim.Link());
        const QByteArray old = "time,serial,verdict,first_failure,read1_AIN0\r\n"
                               "2026-12-15T11:19:17Z,SN-0042,PASS,,4.020\r\n";
        AddToFile(QString::fromStdString(options.resultsPath), old);
        StationWindow window(options);
        window.show();
        // Before anyone scans.
        QCOMPARE(window.CurrentState(), State::Refused);
        QCOMPARE(window.Banner()->text(), T("结果无法保存"));
        QVERIFY2(window.Detail()->text().contains("old layout"),
                 qPrintable(window.Detail()->text()));
        QVERIFY(ScanIn(window, "S1"));
        QCOMPARE(window.CurrentState(), State::Refused);
        QCOMPARE(sim.Counters().modeSwitches, 0L);
        QCOMPARE(FileBytes(QString::fromStdString(options.resultsPath)), old);
    }

    // Mended: records the check program added while the station ran were not seen: after two
    // FAILs max_attempts = 2 did not send the serial to repair, its attempt was 1 and the
    // first-pass yield 100 %. Before each module the station reads what was appended.
    void recordsAnotherProgramAddsAreSeen() {
        ModuleOnPty good({"--still"});
        Station station(good.Link(), "[station]\nmax_attempts = 2\n");
        QVERIFY(station.Scan("P"));
        QCOMPARE(station.window->CurrentState(), State::Pass);
        // What the check program appends, under the file's lock: two FAILs of K.
        const QStringList rows = CsvRows(station.Csv());
        const QStringList header = rows.first().split(',');
        for (const char* attempt : {"1", "2"}) {
            QStringList fields = rows.last().split(',');
            fields[header.indexOf("serial")] = "K";
            fields[header.indexOf("attempt")] = attempt;
            fields[header.indexOf("verdict")] = "FAIL";
            fields[header.indexOf("first_failure")] = "read 1 AIN0";
            fields[header.indexOf("station")] = "bench-2";
            const QByteArray row = (fields.join(',') + "\r\n").toUtf8();
            rtu::check::SharedResultsFile other(station.options.resultsPath);
            other.Append({}, [&](const rtu::check::ResultsContents&) { return row.toStdString(); });
        }
        const long switches = good.Counters().modeSwitches;
        QVERIFY(station.Scan("K"));
        QCOMPARE(station.Banner(), T("送修"));
        QCOMPARE(good.Counters().modeSwitches, switches);
        QCOMPARE(Records(station.Csv()).last()["attempt"], QString("3"));
        QCOMPARE(station.Counts(), (QStringList{"2", "1", "1", "50.0 %", "50.0 %"}));
        // Listed as a restart would list them: the other program's two FAILs before the refusal.
        const QStringList recent = RecentList(*station.window);
        QCOMPARE(recent.size(), 4);
        QCOMPARE(recent.filter(QRegularExpression("  K  FAIL")).size(), 2);
        QVERIFY2(recent.last().contains("  P  PASS"), qPrintable(recent.join('\n')));

        // The file moved away during the shift: said, and no new file with the old counts.
        QVERIFY(QFile::rename(station.Csv(), station.Csv() + ".old"));
        QVERIFY(station.Scan("Q"));
        QCOMPARE(station.Banner(), T("结果无法保存"));
        QVERIFY2(station.window->Detail()->text().contains(T("被移走")),
                 qPrintable(station.window->Detail()->text()));
        QVERIFY(!QFile::exists(station.Csv()));
    }

    // Mended: a spreadsheet's byte-order mark was refused as "not a results file" (a header that
    // "begins 'time'"), and a file saved in GBK taken without a word.
    void spreadsheetSavedFiles_data() {
        QTest::addColumn<QString>("saved");
        QTest::newRow("UTF-8 with a byte-order mark") << "bom";
        QTest::newRow("GBK") << "gbk";
    }
    void spreadsheetSavedFiles() {
        QFETCH(QString, saved);
        ModuleOnPty good({"--still"});
        Station station(good.Link());
        QVERIFY(station.Scan("A"));
        QByteArray bytes = FileBytes(station.Csv());
        if (saved == "bom") {
            bytes.prepend("\xEF\xBB\xBF");
        } else {
            bytes.replace(",A,", ",\xB2\xE2\xCA\xD4,");
        }
        {
            QFile file(station.Csv());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        station.Open();
        if (saved == "bom") {
            QCOMPARE(station.Counts().first(), QString("1"));
            QVERIFY(station.Scan("B"));
            QCOMPARE(station.window->CurrentState(), State::Pass);
            QVERIFY(FileBytes(station.Csv()).startsWith(bytes)); // the mark kept
            QCOMPARE(Records(station.Csv()).size(), 2);
        } else {
            QCOMPARE(station.window->CurrentState(), State::Refused);
            QCOMPARE(station.Banner(), T("结果无法保存"));
            QVERIFY2(station.window->Detail()->text().contains(T("第 2 行不是 UTF-8")),
                     qPrintable(station.window->Detail()->text()));
            QVERIFY(station.Scan("B"));
            QCOMPARE(FileBytes(station.Csv()), bytes);
        }
    }

    // Mended: the tail of a scan split between two sockets was tested and recorded, a 200-
    // character scan cut to 128 without a word, and a module's serial in the empty operator
    // field became the operator. Refused before the module is touched, with the reason.
    void scanOutsideTheRuleIsRefused_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("operatorId");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the tail of a split scan") << "EFGHIJKLMNOP"
                                                  << "E1042"
                                                  << "序列号格式不符"
                                                  << "与测试方案的 serial_pattern";
        QTest::newRow("200 characters") << "KTW0001" + QString(193, 'A') << "E1042"
                                        << "序列号格式不符"
                                        << "有 200 个字符，最多 128 个";
        QTest::newRow("a formula") << "=KTW0001"
                                   << "E1042"
                                   << "序列号格式不符"
                                   << "公式";
        QTest::newRow("a serial as the operator") << "KTW0001"
                                                  << "KTW0002"
                                                  << "操作员工号格式不符"
                                                  << "operator_pattern（E\\d{4}）不符";
    }
    void scanOutsideTheRuleIsRefused() {
        QFETCH(QString, serial);
        QFETCH(QString, operatorId);
        QFETCH(QString, banner);
        QFETCH(QString, reason);
        ModuleOnPty good({"--still"});
        Station station(good.Link(), "[station]\nserial_pattern = '(KTW\\d{4}.*)|=.*'\n"
                                     "operator_pattern = 'E\\d{4}'\n");
        station.window->OperatorEdit()->setText(operatorId);
        QVERIFY(station.Scan(serial));
        QCOMPARE(station.window->CurrentState(), State::Refused);
        QCOMPARE(station.Banner(), T(banner.toUtf8().constData()));
        QVERIFY2(station.window->Detail()->text().contains(reason),
                 qPrintable(station.window->Detail()->text()));
        QCOMPARE(station.window->SerialEdit()->text(), serial); // never cut
        QCOMPARE(good.Counters().modeSwitches, 0L);
        QVERIFY(!QFile::exists(station.Csv()));
    }

    // Every third answer dropped: the run's retries beside the verdict, and the amber warning
    // over the last modules; a clean line shows none.
    void retriesBesideTheVerdictAndTheWarning() {
        ModuleOnPty clean({"--still"});
        ModuleOnPty dropping({"--still", "--drop", "--fault-every", "3"});
        Station station(clean.Link());
        QVERIFY(station.Scan("R1"));
        QVERIFY2(station.window->RetriesLabel()->text().startsWith(T("本次重试 0 次")),
                 qPrintable(station.window->RetriesLabel()->text()));
        QVERIFY(station.window->LineWarning()->isHidden());

        station.window->PortEdit()->setText(dropping.Link());
        QVERIFY(station.Scan("R2"));
        QCOMPARE(station.window->CurrentState(), State::Pass); // a warning, not a FAIL
        const auto record = Records(station.Csv()).last();
        const int retries = record["retries"].toInt();
        QVERIFY(retries > 0);
        QCOMPARE(station.window->RetriesLabel()->text(),
                 T("本次重试 %1 次（共 %2 次请求）").arg(retries).arg(record["requests"]));
        QVERIFY(!station.window->LineWarning()->isHidden());
        QVERIFY2(station.window->LineWarning()->text().contains(T("线路质量警告")),
                 qPrintable(station.window->LineWarning()->text()));

        station.Open(); // the warning comes back from the records
        QVERIFY(!station.window->LineWarning()->isHidden());
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildFolder)) {
        return RunStationToBeKilled(argc, argv);
    }
    QApplication app(argc, argv);
    StationRecordsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationrecords.moc"
