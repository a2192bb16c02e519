// The station window offscreen against the virtual module over pseudo-terminals: a scanned
// serial number starts the check, the verdict shows and is kept, line faults stay apart from
// module failures, and the station agrees with ktw5093-check on the same module.
#include "moduleonpty.h"
#include "station/window/stationwindow.h"
#include "stationfixture.h"

#include "link/serialcomm.h"
#include "protocol/frames.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace rtu;
using namespace rtu::station;
using State = StationWindow::State;

namespace {

constexpr int kRunTimeoutMs = 60000;
// The longest a plan lets an answer take: a held answer is still on time.
constexpr int kHeldResponseMs = 60000;

QString T(const char* text) {
    return QString::fromUtf8(text);
}

QStringList CsvRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

// A station on one temporary folder: its plan, its records.
struct Station {
    explicit Station(const QString& port, const std::string& planExtra = {}, int responseMs = 200) {
        options.planPath = WriteTestPlan(dir, planExtra, responseMs);
        options.line.port = port.toStdString();
        options.resultsPath = dir.filePath("line.csv").toStdString();
        options.junitDir = dir.filePath("junit").toStdString();
        window = std::make_unique<StationWindow>(options);
        window->show();
    }
    QString Csv() const { return QString::fromStdString(options.resultsPath); }
    QStringList JUnitFiles() const {
        return QDir(QString::fromStdString(options.junitDir)).entryList(QDir::Files);
    }
    // What a barcode scanner does: the characters, then Enter.
    void Type(const QString& serial) {
        QTest::keyClicks(window->SerialEdit(), serial);
        QTest::keyClick(window->SerialEdit(), Qt::Key_Return);
    }
    // ... and the check's result on the screen.
    bool Scan(const QString& serial) {
        QSignalSpy shown(window.get(), &StationWindow::outcomeShown);
        Type(serial);
        return shown.wait(kRunTimeoutMs);
    }
    QString Banner() const { return window->Banner()->text(); }
    QStringList Counts() const {
        return {window->TestedCount()->text(), window->PassedCount()->text(),
                window->FailedCount()->text(), window->YieldLabel()->text()};
    }

    QTemporaryDir dir;
    StationOptions options;
    std::unique_ptr<StationWindow> window;
};

// Answers the next question box with `button` as soon as it shows; notes that it showed.
class QuestionAnswerer : public QObject {
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton button) : m_button(button) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(m_button)->click();
            }
        });
        m_timer.start(std::chrono::milliseconds(20));
    }
    QString asked;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

} // namespace

class StationWindowTest : public QObject {
    Q_OBJECT

private slots:
    void scannedGoodModulePassesStepByStepAndIsKept() {
        // The module keeps its answer to the first relay command until the test has seen the
        // table partly filled: the check cannot end between two looks at it, however fast or
        // slow the machine. The plan waits for that answer as long as it takes.
        ModuleOnPty sim({"--still"});
        sim.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        Station station(sim.Link(), {}, kHeldResponseMs);
        const auto release = qScopeGuard([&sim] { sim.Release(); }); // also when a check fails
        QCOMPARE(station.window->focusWidget(), station.window->SerialEdit());
        QCOMPARE(station.window->CurrentState(), State::Ready);

        // Sampled by a timer of the window's thread while the check runs: the timer firing at
        // all shows the window is not frozen, the rows growing shows the progress.
        QList<int> rowsWhileRunning;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (station.window->CurrentState() == State::Running) {
                QCOMPARE(station.Banner(), T("测试中"));
                rowsWhileRunning << station.window->StepTable()->rowCount();
            }
        });
        sampler.start(std::chrono::milliseconds(10));
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        station.Type("KTW-0001");
        QTRY_VERIFY_WITH_TIMEOUT(!rowsWhileRunning.isEmpty() && rowsWhileRunning.last() > 0,
                                 kRunTimeoutMs);
        sim.Release();
        QVERIFY(shown.wait(kRunTimeoutMs));
        sampler.stop();

        QCOMPARE(station.Banner(), QString("PASS"));
        QCOMPARE(station.window->CurrentState(), State::Pass);
        const int rows = station.window->StepTable()->rowCount();
        QVERIFY(rows > 0);
        QVERIFY(!rowsWhileRunning.isEmpty());
        QVERIFY2(std::any_of(rowsWhileRunning.begin(), rowsWhileRunning.end(),
                             [rows](int n) { return n > 0 && n < rows; }),
                 "no partly filled table was seen while the check ran");
        const QStringList csv = CsvRows(station.Csv());
        QCOMPARE(csv.size(), 2);
        QVERIFY(csv[1].contains(",KTW-0001,PASS,"));
        QCOMPARE(station.JUnitFiles().size(), 1);
        QVERIFY(station.JUnitFiles().first().startsWith("KTW-0001_"));
        QCOMPARE(station.Counts(), (QStringList{"1", "1", "0", "100.0 %"}));
        QVERIFY(station.window->RecentList()->item(0)->text().contains("KTW-0001  PASS"));
        // Ready for the next module.
        QCOMPARE(station.window->SerialEdit()->text(), QString());
        QVERIFY(station.window->SerialEdit()->isEnabled());
        QCOMPARE(station.window->focusWidget(), station.window->SerialEdit());
    }

    void stuckRelayFailsNamingItsStep() {
        ModuleOnPty sim({"--still", "--stuck-relay", "2"});
        Station station(sim.Link());
        QVERIFY(station.Scan("KTW-0002"));
        QCOMPARE(station.window->CurrentState(), State::Fail);
        QCOMPARE(station.Banner(), QString("FAIL: relay 2 on DO"));
        QVERIFY(station.window->Detail()->text().contains("0 1 0 0"));
        const QStringList csv = CsvRows(station.Csv());
        QCOMPARE(csv.size(), 2);
        QVERIFY(csv[1].contains(",KTW-0002,FAIL,relay 2 on DO,"));
        QCOMPARE(station.Counts(), (QStringList{"1", "0", "1", "0.0 %"}));
        QCOMPARE(station.window->SerialEdit()->text(), QString());
    }

    void dayCountsFollowEachModulesLatestVerdict() {
        ModuleOnPty good({"--still"});
        ModuleOnPty stuck({"--still", "--stuck-relay", "4"});
        Station station(good.Link());
        QVERIFY(station.Scan("A1"));
        station.window->PortEdit()->setText(stuck.Link());
        QVERIFY(station.Scan("A2"));
        QVERIFY(station.Scan("A3"));
        QCOMPARE(station.Counts(), (QStringList{"3", "1", "2", "33.3 %"}));
        // A2 reseated and tested again on a good fixture: one module, now passed.
        station.window->PortEdit()->setText(good.Link());
        QVERIFY(station.Scan("A2"));
        QCOMPARE(station.Counts(), (QStringList{"3", "2", "1", "66.7 %"}));
        QCOMPARE(CsvRows(station.Csv()).size(), 5); // every test is kept
        QCOMPARE(station.window->RecentList()->count(), 4);
    }

    void sameSerialTwiceAsksFirst() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        QVERIFY(station.Scan("B1"));
        {
            QuestionAnswerer no(QMessageBox::No);
            station.Type("B1"); // the question is answered inside
            QVERIFY(no.asked.contains("B1"));
            QVERIFY(!station.window->Running());
        }
        QCOMPARE(CsvRows(station.Csv()).size(), 2); // not tested again
        QCOMPARE(station.window->SerialEdit()->text(), QString());
        {
            QuestionAnswerer yes(QMessageBox::Yes);
            QVERIFY(station.Scan("B1"));
            QVERIFY(!yes.asked.isEmpty());
        }
        QCOMPARE(CsvRows(station.Csv()).size(), 3);
        QCOMPARE(station.window->CurrentState(), State::Pass);
    }

    void stopOrCloseEndsTheCheckWithRelaysRestored_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("stop button") << false;
        QTest::newRow("window closed") << true;
    }
    void stopOrCloseEndsTheCheckWithRelaysRestored() {
        QFETCH(bool, close);
        // Answers 100 ms late (the plan allows 200): the walk outlasts the way from its row on
        // the screen to the click, also on a slow or instrumented build.
        ModuleOnPty sim({"--still", "--do", "1=1", "--late", "100"});
        Station station(sim.Link());
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        QTest::keyClicks(station.window->SerialEdit(), "C1");
        QTest::mouseClick(station.window->StartButton(), Qt::LeftButton);
        QVERIFY(station.window->StopButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(
            !station.window->StepTable()->findItems("relay 2 on", Qt::MatchExactly).isEmpty(),
            kRunTimeoutMs);
        if (close) {
            station.window->close();
            QVERIFY2(station.window->isVisible(), "closed before the relays were back");
        } else {
            QTest::mouseClick(station.window->StopButton(), Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kRunTimeoutMs);
        QCOMPARE(station.window->isVisible(), !close);

        QCOMPARE(station.window->CurrentState(), State::Stopped);
        QCOMPARE(station.Banner(), T("已停止"));
        QCOMPARE(sim.Relays(), (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
        QVERIFY(CsvRows(station.Csv()).last().contains(",C1,STOPPED,"));
        QCOMPARE(station.Counts(), (QStringList{"0", "0", "0", "-"})); // nothing judged
        QCOMPARE(station.window->SerialEdit()->text(), QString("C1")); // to test it again
    }

    void lineFaultsAreNotModuleFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("port missing") << "missing"
                                      << "cannot open";
        QTest::newRow("port busy") << "busy"
                                   << "cannot open";
        QTest::newRow("no answer") << "silent"
                                   << "no answer";
    }
    void lineFaultsAreNotModuleFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // The module answers at address 9 only; the station asks address 1.
        ModuleOnPty sim(fault == "silent" ? QStringList{"--still", "--address", "9"}
                                          : QStringList{"--still"});
        SerialComm holder; // another program holding the port
        if (fault == "busy") {
            holder.DeviceName = sim.Link().toStdString();
            holder.Open();
        }
        Station station(fault == "missing" ? sim.Link() + ".gone" : sim.Link());
        QVERIFY(station.Scan("D1"));

        QCOMPARE(station.window->CurrentState(), State::LineFault);
        QCOMPARE(station.Banner(), T("线路故障"));
        QVERIFY2(station.window->Detail()->text().contains(reason),
                 qPrintable(station.window->Detail()->text()));
        QCOMPARE(CsvRows(station.Csv()).size(), 0);
        QCOMPARE(station.JUnitFiles().size(), 0);
        QCOMPARE(station.Counts(), (QStringList{"0", "0", "0", "-"}));
        QCOMPARE(station.window->SerialEdit()->text(), QString("D1"));

        if (fault == "busy") {
            // The other program lets go: Start again tests the same module.
            holder.Close();
            QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
            QTest::mouseClick(station.window->StartButton(), Qt::LeftButton);
            QVERIFY(shown.wait(kRunTimeoutMs));
            QCOMPARE(station.window->CurrentState(), State::Pass);
            QVERIFY(CsvRows(station.Csv()).last().contains(",D1,PASS,"));
        }
    }

    void startsRefusedBeforeTheLineIsTouched_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no plan") << "noplan" << T("请先选择测试方案") << "";
        QTest::newRow("bad plan") << "badplan" << T("测试方案有误") << "plan.toml:";
        QTest::newRow("bad address") << "address" << T("串口设置有误") << "address";
        QTest::newRow("records unwritable") << "records" << T("结果无法保存") << "line.csv";
    }
    void startsRefusedBeforeTheLineIsTouched() {
        QFETCH(QString, setup);
        QFETCH(QString, banner);
        QFETCH(QString, reason);
        ModuleOnPty sim({"--still"});
        QTemporaryDir dir;
        StationOptions options;
        options.line.port = sim.Link().toStdString();
        options.resultsPath = dir.filePath("line.csv").toStdString();
        if (setup == "badplan") {
            options.planPath = WriteTestPlan(dir, "[relays]\nwalk = [9]\n");
        } else if (setup != "noplan") {
            options.planPath = WriteTestPlan(dir);
        }
        if (setup == "address") {
            options.line.address = "300";
        }
        if (setup == "records") {
            QVERIFY(QDir(dir.path()).mkdir("line.csv")); // a folder where the file should be
        }
        StationWindow window(options);
        window.show();
        QSignalSpy shown(&window, &StationWindow::outcomeShown);
        QTest::keyClicks(window.SerialEdit(), "E1");
        QTest::keyClick(window.SerialEdit(), Qt::Key_Return);
        QCOMPARE(shown.size(), 1); // at once: nothing ran
        QCOMPARE(window.CurrentState(), State::Refused);
        QCOMPARE(window.Banner()->text(), banner);
        QVERIFY2(window.Detail()->text().contains(reason), qPrintable(window.Detail()->text()));
        QCOMPARE(window.StepTable()->rowCount(), 0);
        QCOMPARE(window.SerialEdit()->text(), QString("E1"));
    }

    void emptySerialStartsNothing() {
        Station station("/nonexistent/port");
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        station.Type("   ");
        QCOMPARE(station.window->CurrentState(), State::Ready);
        QVERIFY(!station.window->Running());
        QCOMPARE(shown.size(), 0);
    }

    void stationAndCheckProgramAgree_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("good module") << QStringList{"--still", "--ain", "5=7.25"} << "PASS";
        QTest::newRow("stuck relay") << QStringList{"--still", "--stuck-relay", "3"} << "FAIL";
        QTest::newRow("input outside the plan")
            << QStringList{"--still", "--ain", "6=25.5"} << "FAIL";
    }
    void stationAndCheckProgramAgree() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, verdict);
        ModuleOnPty sim(simArgs);
        Station station(sim.Link());
        QVERIFY(station.Scan("F1"));

        const QString checkCsv = station.dir.filePath("check.csv");
        QProcess check;
        check.start(KTW5093_CHECK_PATH,
                    {"--plan", QString::fromStdString(station.options.planPath), "--port",
                     sim.Link(), "--serial", "F1", "--csv", checkCsv, "--quiet"});
        QVERIFY(check.waitForFinished(kRunTimeoutMs));
        QCOMPARE(check.exitCode(), verdict == "PASS" ? 0 : 1);
        const QString checkVerdict = QString::fromUtf8(check.readAllStandardOutput()).trimmed();

        // The station's banner is the check's verdict line up to the evidence.
        QVERIFY2(checkVerdict.startsWith(station.Banner()), qPrintable(checkVerdict));
        const QStringList stationRows = CsvRows(station.Csv());
        const QStringList checkRows = CsvRows(checkCsv);
        QCOMPARE(stationRows.size(), 2);
        QCOMPARE(checkRows.size(), 2);
        QCOMPARE(stationRows[0], checkRows[0]);
        // Every column but the time and the slowest response: verdict, failing step, values.
        QStringList stationFields = stationRows[1].split(',');
        QStringList checkFields = checkRows[1].split(',');
        QCOMPARE(stationFields.size(), checkFields.size());
        const int slowest = int(checkRows[0].split(',').indexOf("slowest_response_ms"));
        for (QStringList* fields : {&stationFields, &checkFields}) {
            (*fields)[slowest].clear();
            (*fields)[0].clear();
        }
        QCOMPARE(stationFields, checkFields);
        QCOMPARE(stationFields[2], verdict);
    }
};

QTEST_MAIN(StationWindowTest)
#include "tst_stationwindow.moc"
