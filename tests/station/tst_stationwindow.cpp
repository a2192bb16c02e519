// The station window offscreen against the virtual module over pseudo-terminals: a scanned
// serial number starts the check, the verdict shows and is kept, line faults stay apart from
// module failures, and the station agrees with ktw5093-check on the same module.
#include "moduleonpty.h"
#include "signalcaught.h"
#include "station/stationwords.h"
#include "station/window/qtchinese.h"
#include "station/window/stationwindow.h"
#include "stationfixture.h"
#include "stationwindowfixture.h"
#include "ui/endsignals/endsignals.h"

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
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

using namespace rtu;
using namespace rtu::station;
using State = StationWindow::State;
using namespace stationwindowfixture;

namespace {

// Drives a station window by its own widgets and judges it by what it shows, the files it writes,
// and the relays and counters of the simulated module. A test starts the module first, opens a
// window on its link, enters a serial and waits for `outcomeShown`. The spy on that signal has to
// exist before the start, because a refused start emits it at once. To catch a check half way, a
// test either holds one of the module's answers or has the module answer late. Tests of refusals
// build the window straight from its options, so that one of them can be wrong.
int SignalNumber(const QString& name) {
    // A name other than SIGTERM and SIGHUP falls through to SIGINT, so a new signal in the data
    // tables needs its own case here.
    return name == "SIGTERM" ? SIGTERM : name == "SIGHUP" ? SIGHUP : SIGINT;
}

// Answers the next question box with `button` as soon as it shows; notes that it showed.
class QuestionAnswerer : public QObject {
public:
    // Has to be built before the keystroke that raises the question: the modal box keeps that call
    // from returning, and only a timer already running can reach it from the box's own event loop.
    // The timer is not stopped after an answer, so the object's scope sets how long boxes are
    // answered.
    explicit QuestionAnswerer(QMessageBox::StandardButton button) : m_button(button) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Between questions there is no active modal widget; the cast then gives null and the
            // tick does nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The words are taken before the click, since the click ends the box. A Yes and a
                // No button must both be there, as their texts are read without a null check.
                asked = box->text();
                buttons = QStringList{box->button(QMessageBox::Yes)->text(),
                                      box->button(QMessageBox::No)->text()};
                box->button(m_button)->click();
            }
        });
        m_timer.start(std::chrono::milliseconds(20));
    }
    // Stays empty until a box has been seen, so the tests also use it to tell that a question was
    // asked at all.
    QString asked;
    QStringList buttons; // Yes, No

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

} // namespace

// Has no fields: a test's module, folder and window are its own locals. The module is declared
// before the window in each test, so the window is destroyed first, while its port still exists.
class StationWindowTest : public QObject {
    Q_OBJECT

private slots:
    // As the station's main does.
    void initTestCase() { QVERIFY(LoadQtChinese(*qApp)); }

    // The good case from scan to record: the table growing during the check, then the verdict, the
    // CSV row, the JUnit file, the day's counts, the recent list, and the serial field ready
    // again.
    void scannedGoodModulePassesStepByStepAndIsKept() {
        // The module keeps its answer to the first relay command until the test has seen the
        // table partly filled: the check cannot end between two looks at it, however fast or
        // slow the machine. The plan waits for that answer as long as it takes.
        ModuleOnPty sim({"--still"});
        // Set before anything is typed, or the check could pass this command before the hold is in
        // place.
        sim.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        // The third argument is the plan's response time. With an ordinary one the held answer
        // would run into a timeout instead of pausing the check.
        Station station(sim.Link(), {}, kHeldResponseMs);
        // Declared after the station and so run before the station is destroyed: on an early
        // return the window does not go down with its check still waiting for the held answer.
        const auto release = qScopeGuard([&sim] { sim.Release(); }); // also when a check fails
        QCOMPARE(station.window->focusWidget(), station.window->SerialEdit());
        QCOMPARE(station.window->CurrentState(), State::Ready);

        // Sampled by a timer of the window's thread while the check runs: the timer firing at
        // all shows the window is not frozen, the rows growing shows the progress.
        QList<int> rowsWhileRunning;
        QTimer sampler;
        // A QCOMPARE that fails in here returns from the lambda alone; the failure is recorded,
        // but the test function goes on.
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (station.window->CurrentState() == State::Running) {
                QCOMPARE(station.Banner(), T("测试中"));
                rowsWhileRunning << station.window->StepTable()->rowCount();
            }
        });
        sampler.start(std::chrono::milliseconds(10));
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        station.Type("KTW-0001");
        // The wait turns the event loop, which lets the sampler fire. The emptiness test comes
        // first because `last()` needs an element.
        QTRY_VERIFY_WITH_TIMEOUT(!rowsWhileRunning.isEmpty() && rowsWhileRunning.last() > 0,
                                 kRunTimeoutMs);
        // The check cannot have ended before this release, and no event loop turns between here
        // and the wait, so the wait cannot miss the signal.
        sim.Release();
        QVERIFY(shown.wait(kRunTimeoutMs));
        sampler.stop();

        QCOMPARE(station.Banner(), QString("PASS"));
        QCOMPARE(station.window->CurrentState(), State::Pass);
        const int rows = station.window->StepTable()->rowCount();
        QVERIFY(rows > 0);
        QVERIFY(!rowsWhileRunning.isEmpty());
        // Both bounds matter. With 12 rows at the end, a sample of 3 proves progress; samples of 0
        // or 12 alone would also come from a table filled in one go.
        QVERIFY2(std::any_of(rowsWhileRunning.begin(), rowsWhileRunning.end(),
                             [rows](int n) { return n > 0 && n < rows; }),
                 "no partly filled table was seen while the check ran");
        const QStringList csv = CsvRows(station.Csv());
        // The header and one record.
        QCOMPARE(csv.size(), 2);
        // The commas on both sides pin whole neighbouring fields: a serial KTW-00010 or a verdict
        // with more behind it would not match.
        QVERIFY(csv[1].contains(",KTW-0001,1,PASS,"));
        QCOMPARE(station.JUnitFiles().size(), 1);
        QVERIFY(station.JUnitFiles().first().startsWith("KTW-0001_"));
        // Tested, passed, failed, then two rates that differ once a module is tested again;
        // dayCountsFollowEachModulesLatestVerdict shows how.
        QCOMPARE(station.Counts(), (QStringList{"1", "1", "0", "100.0 %", "100.0 %"}));
        QVERIFY(station.window->RecentList()->item(0)->text().contains("KTW-0001  PASS"));
        // Ready for the next module.
        QCOMPARE(station.window->SerialEdit()->text(), QString());
        QVERIFY(station.window->SerialEdit()->isEnabled());
        QCOMPARE(station.window->focusWidget(), station.window->SerialEdit());
    }

    // One failure followed through both languages: the window names the step in Chinese, while the
    // CSV row keeps the English name, which does not depend on the translation.
    void stuckRelayFailsNamingItsStep() {
        ModuleOnPty sim({"--still", "--stuck-relay", "2"});
        Station station(sim.Link());
        QVERIFY(station.Scan("KTW-0002"));
        QCOMPARE(station.window->CurrentState(), State::Fail);
        // Mended: the step's name was English; the record keeps it so.
        QCOMPARE(station.Banner(), T("FAIL: 继电器2开 DO"));
        QVERIFY(station.window->Detail()->text().contains("0 1 0 0"));
        const QStringList csv = CsvRows(station.Csv());
        QCOMPARE(csv.size(), 2);
        QVERIFY(csv[1].contains(",KTW-0002,1,FAIL,relay 2 on DO,"));
        QCOMPARE(station.Counts(), (QStringList{"1", "0", "1", "0.0 %", "0.0 %"}));
        QCOMPARE(station.window->SerialEdit()->text(), QString());
        QVERIFY(station.window->RecentList()->item(0)->text().endsWith(T("FAIL: 继电器2开 DO")));
        // The analog readings are in the table too, so a failed relay step does not cut them out
        // of the check.
        QVERIFY(!station.window->StepTable()
                     ->findItems(T("第1次读取 AIN0"), Qt::MatchExactly)
                     .isEmpty());
    }

    // Two modules, one good and one stuck, stand for three serials, to tell counts of modules
    // apart from counts of tests.
    void dayCountsFollowEachModulesLatestVerdict() {
        ModuleOnPty good({"--still"});
        ModuleOnPty stuck({"--still", "--stuck-relay", "4"});
        Station station(good.Link());
        QVERIFY(station.Scan("A1"));
        // Setting the text is enough to move the station to the other module: the next start takes
        // the port from the field.
        station.window->PortEdit()->setText(stuck.Link());
        QVERIFY(station.Scan("A2"));
        QVERIFY(station.Scan("A3"));
        // A1 passed, A2 and A3 failed: 1 of 3 by either rate, so the two still agree.
        QCOMPARE(station.Counts(), (QStringList{"3", "1", "2", "33.3 %", "33.3 %"}));
        // A2 reseated and tested again on a good fixture: one module, now passed.
        station.window->PortEdit()->setText(good.Link());
        // Nothing here would answer a question box, so the test relies on A2 raising none when it
        // comes back after A3.
        QVERIFY(station.Scan("A2"));
        // Still three modules, with A2 moved from failed to passed. The first rate stays at 1 of
        // 3, as A1 alone passed on its first test; the second follows the latest verdicts, 2 of 3.
        QCOMPARE(station.Counts(), (QStringList{"3", "2", "1", "33.3 %", "66.7 %"}));
        // The header and four tests: a retest adds a row and leaves the earlier one in place.
        QCOMPARE(CsvRows(station.Csv()).size(), 5); // every test is kept
        QCOMPARE(station.window->RecentList()->count(), 4);
    }

    // The same serial straight after its own test, answered once with No and once with Yes; the
    // number of CSV rows tells whether a test ran.
    void sameSerialTwiceAsksFirst() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        QVERIFY(station.Scan("B1"));
        {
            // Lives in a block of its own, so its timer is gone before the second answerer starts
            // and cannot press No on the second question.
            QuestionAnswerer no(QMessageBox::No);
            station.Type("B1"); // the question is answered inside
            QVERIFY(no.asked.contains("B1"));
            // Mended: "&Yes" and "&No", as Qt says them untranslated.
            QCOMPARE(no.buttons, (QStringList{T("是(&Y)"), T("否(&N)")}));
            QVERIFY(!station.window->Running());
        }
        QCOMPARE(CsvRows(station.Csv()).size(), 2); // not tested again
        QCOMPARE(station.window->SerialEdit()->text(), QString());
        {
            QuestionAnswerer yes(QMessageBox::Yes);
            QVERIFY(station.Scan("B1"));
            QVERIFY(!yes.asked.isEmpty());
        }
        // The header, the first test and the one agreed to; the refused one left no row.
        QCOMPARE(CsvRows(station.Csv()).size(), 3);
        QCOMPARE(station.window->CurrentState(), State::Pass);
    }

    void stopOrCloseEndsTheCheckWithRelaysRestored_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("stop button") << false;
        QTest::newRow("window closed") << true;
    }
    // The stop button and closing the window must end alike: relays as they were found, a STOPPED
    // record and nothing counted. They differ in whether the window is still there afterwards.
    void stopOrCloseEndsTheCheckWithRelaysRestored() {
        QFETCH(bool, close);
        // Answers 100 ms late (the plan allows 200): the walk outlasts the way from its row on
        // the screen to the click, also on a slow or instrumented build.
        ModuleOnPty sim({"--still", "--do", "1=1", "--late", "100"});
        // The module starts with relay 1 on, and this plan asks for the relays as found, so the
        // state to come back to is 1 0 0 0 and not all off.
        Station station(sim.Link(), {}, 200, TestPlanLeavingRelaysAsFound());
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        QTest::keyClicks(station.window->SerialEdit(), "C1");
        // Started by the button and not by `Scan`, which would return only with the result, too
        // late to stop anything.
        QTest::mouseClick(station.window->StartButton(), Qt::LeftButton);
        QVERIFY(station.window->StopButton()->isEnabled());
        // Once relay 2's row is on the screen the relay walk is under way, so there is something
        // to put back.
        QTRY_VERIFY_WITH_TIMEOUT(
            !station.window->StepTable()->findItems(T("继电器2开"), Qt::MatchExactly).isEmpty(),
            kRunTimeoutMs);
        if (close) {
            // Closing is put off while the check runs: the call returns with the window still up,
            // and the window goes once the outcome has been shown.
            station.window->close();
            QVERIFY2(station.window->isVisible(), "closed before the relays were back");
        } else {
            QTest::mouseClick(station.window->StopButton(), Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kRunTimeoutMs);
        QCOMPARE(station.window->isVisible(), !close);

        QCOMPARE(station.window->CurrentState(), State::Stopped);
        QCOMPARE(station.Banner(), T("已停止"));
        // Mended: a red FAIL cell under the orange banner.
        const auto stopRows = station.window->StepTable()->findItems(T("停止"), Qt::MatchExactly);
        QCOMPARE(stopRows.size(), 1);
        // Column 4 holds the step's result; the row comes from the item found by the step's name.
        const QTableWidgetItem* stopResult =
            station.window->StepTable()->item(stopRows.first()->row(), 4);
        QCOMPARE(stopResult->text(), T("已停止"));
        QCOMPARE(stopResult->background().color(), QColor(200, 120, 0));
        QCOMPARE(sim.Relays(), (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
        QVERIFY(CsvRows(station.Csv()).last().contains(",C1,1,STOPPED,"));
        // A stopped check is kept in the file but is no verdict. With no module judged there is
        // nothing to divide by, and the rates show a dash.
        QCOMPARE(station.Counts(), (QStringList{"0", "0", "0", "-", "-"})); // nothing judged
        QCOMPARE(station.window->SerialEdit()->text(), QString("C1"));      // to test it again
    }

    // Mended: stopped in the module's mode pause, before any answer, the check was taken for
    // a line fault ("线路故障", nothing kept); it is a stopped check like any other.
    void stopInTheModePauseIsAStoppedCheck() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        QTest::keyClicks(station.window->SerialEdit(), "C2");
        QTest::mouseClick(station.window->StartButton(), Qt::LeftButton);
        // The counter moves as soon as the module has taken the mode command, which puts the click
        // between that command and the first read.
        QTRY_VERIFY_WITH_TIMEOUT(sim.Counters().modeSwitches == 1, kRunTimeoutMs);
        QTest::mouseClick(station.window->StopButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kRunTimeoutMs);
        // A click that came too late would show up here as a read, so the test cannot pass for
        // having stopped somewhere else.
        QCOMPARE(sim.Counters().reads, 0L); // it did land in the pause
        QCOMPARE(station.window->CurrentState(), State::Stopped);
        QCOMPARE(station.Banner(), T("已停止"));
        QVERIFY(CsvRows(station.Csv()).last().contains(",C2,1,STOPPED,"));
        QCOMPARE(station.Counts(), (QStringList{"0", "0", "0", "-", "-"}));
    }

    void lineFaultsAreNotModuleFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // Mended: the reasons were the check's English.
        QTest::newRow("port missing") << "missing" << T("不存在");
        QTest::newRow("port busy") << "busy" << T("被其他程序占用");
        QTest::newRow("no answer") << "silent" << T("模块无应答");
    }
    // Three ways for the line to fail before a module is judged. Each must leave no record, no
    // count and the serial in its field, so that the same module can be started again.
    void lineFaultsAreNotModuleFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // The module answers at address 9 only; the station asks address 1.
        ModuleOnPty sim(fault == "silent" ? QStringList{"--still", "--address", "9"}
                                          : QStringList{"--still"});
        // Stays open through the scan; the port counts as busy for as long as this object holds
        // it.
        SerialComm holder; // another program holding the port
        if (fault == "busy") {
            holder.DeviceName = sim.Link().toStdString();
            holder.Open();
        }
        // The suffix makes a path that no device has, while the module itself keeps running
        // unused.
        Station station(fault == "missing" ? sim.Link() + ".gone" : sim.Link());
        QVERIFY(station.Scan("D1"));

        QCOMPARE(station.window->CurrentState(), State::LineFault);
        QCOMPARE(station.Banner(), T("线路故障"));
        QVERIFY2(station.window->Detail()->text().contains(reason),
                 qPrintable(station.window->Detail()->text()));
        // Each row is searched for the phrases of all three faults, so English text from another
        // fault does not slip through either.
        for (const char* english : {"no such port", "in use", "no answer"}) {
            QVERIFY2(!station.window->Detail()->text().contains(english),
                     qPrintable(station.window->Detail()->text()));
        }
        // Zero rows means no header either: a line fault does not start the file.
        QCOMPARE(CsvRows(station.Csv()).size(), 0);
        QCOMPARE(station.JUnitFiles().size(), 0);
        QCOMPARE(station.Counts(), (QStringList{"0", "0", "0", "-", "-"}));
        QCOMPARE(station.window->SerialEdit()->text(), QString("D1"));

        if (fault == "busy") {
            // The other program lets go: Start again tests the same module.
            holder.Close();
            // A new spy, as `Scan` above has already used up the outcome of the first try. No
            // question about D1 may come up here, since nothing would answer it.
            QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
            QTest::mouseClick(station.window->StartButton(), Qt::LeftButton);
            QVERIFY(shown.wait(kRunTimeoutMs));
            QCOMPARE(station.window->CurrentState(), State::Pass);
            QVERIFY(CsvRows(station.Csv()).last().contains(",D1,1,PASS,"));
        }
    }

    // Mended: the message was black, the module counted as passed and the serial cleared.
    void recordNotWrittenIsNotCountedAndTheSerialStays() {
        // The results file cannot be written by the time the check ends (a folder takes its
        // place while the module holds an answer: a read-only file does not stop root).
        ModuleOnPty sim({"--still"});
        // The hold makes room to spoil the results file in the middle of the check. Spoiling it
        // earlier would not do: the start itself is refused when the file cannot be written.
        sim.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        Station station(sim.Link(), {}, kHeldResponseMs);
        const auto release = qScopeGuard([&sim] { sim.Release(); });
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        station.Type("K8");
        // A row in the table proves the check got past its start, so the folder made next meets
        // the writing of the record and not the look before the start.
        QTRY_VERIFY_WITH_TIMEOUT(station.window->StepTable()->rowCount() > 0, kRunTimeoutMs);
        QVERIFY(QDir(station.dir.path()).mkdir("line.csv"));
        sim.Release();
        QVERIFY(shown.wait(kRunTimeoutMs));

        // The module was tested and passed, and the state says so; what failed is the keeping,
        // which the detail line reports in red.
        QCOMPARE(station.window->CurrentState(), State::Pass);
        const QString detail = station.window->Detail()->text();
        QVERIFY2(detail.contains(T("结果无法保存")), qPrintable(detail));
        QVERIFY2(station.window->Detail()->styleSheet().contains("#d20000"),
                 qPrintable(station.window->Detail()->styleSheet()));
        QVERIFY(!station.window->statusBar()->currentMessage().contains(T("结果已保存")));
        // Counts follow the records: without a row in the file, the passed module is not counted.
        QCOMPARE(station.Counts(), (QStringList{"0", "0", "0", "-", "-"}));
        QCOMPARE(station.window->SerialEdit()->text(), QString("K8"));

        // The file mended, Start tests the same module again, and now it counts.
        QVERIFY(QDir(station.dir.path()).rmdir("line.csv"));
        QTest::mouseClick(station.window->StartButton(), Qt::LeftButton);
        // The spy still holds the first outcome, so the second run is the one that brings it to 2.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, kRunTimeoutMs);
        QCOMPARE(station.window->CurrentState(), State::Pass);
        QVERIFY(CsvRows(station.Csv()).last().contains(",K8,1,PASS,"));
        // One module, not two: the test whose record was lost left no trace in the counts.
        QCOMPARE(station.Counts(), (QStringList{"1", "1", "0", "100.0 %", "100.0 %"}));
        QCOMPARE(station.window->SerialEdit()->text(), QString());
    }

    // Mended: "请扫描序列号" whatever was missing; the first scan found it.
    void whatIsMissingShowsBeforeAnyScan_data() {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("nothing") << QStringList{} << T("请扫描序列号") << QStringList{};
        QTest::newRow("plan") << QStringList{"plan"} << T("请先选择测试方案")
                              << QStringList{T("请先选择测试方案")};
        QTest::newRow("bad plan") << QStringList{"badplan"} << T("测试方案有误")
                                  << QStringList{"plan.toml:"};
        QTest::newRow("results file")
            << QStringList{"results"} << T("结果无法保存") << QStringList{"line.csv: "};
        QTest::newRow("junit folder") << QStringList{"junit"} << T("结果无法保存")
                                      << QStringList{"junit: cannot make this folder"};
        QTest::newRow("port") << QStringList{"port"} << T("串口不可用")
                              << QStringList{T("串口 "), T(" 不存在")};
        // With several things missing the banner names one, the plan before the port, while the
        // detail lists them all.
        QTest::newRow("plan and port") << QStringList{"plan", "port"} << T("请先选择测试方案")
                                       << QStringList{T("请先选择测试方案"), T(" 不存在")};
        QTest::newRow("everything")
            << QStringList{"plan", "results", "port"} << T("请先选择测试方案")
            << QStringList{T("请先选择测试方案"), "line.csv", T(" 不存在")};
    }
    // The window is opened and not touched: the banner and the reasons must be there before any
    // key is pressed, and looking for them must neither reach the module nor create a file.
    void whatIsMissingShowsBeforeAnyScan() {
        QFETCH(QStringList, missing);
        QFETCH(QString, banner);
        QFETCH(QStringList, reasons);
        ModuleOnPty sim({"--still"});
        QTemporaryDir dir;
        StationOptions options;
        options.operatorId = "E1042";
        options.line.port =
            (missing.contains("port") ? sim.Link() + ".gone" : sim.Link()).toStdString();
        options.resultsPath = dir.filePath("line.csv").toStdString();
        options.junitDir = dir.filePath("junit").toStdString();
        if (missing.contains("badplan")) {
            // A plan that can be read but names a relay 9 on a module with four.
            options.planPath = WriteTestPlan(dir, "[relays]\nwalk = [9]\n");
        } else if (!missing.contains("plan")) {
            options.planPath = WriteTestPlan(dir);
        }
        if (missing.contains("results")) {
            QVERIFY(QDir(dir.path()).mkdir("line.csv"));
        }
        if (missing.contains("junit")) {
            QFile file(dir.filePath("junit")); // a file where the folder should be
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        StationWindow window(options);
        window.show();
        QCOMPARE(window.Banner()->text(), banner);
        // Ready needs nothing to be missing; a single reason is enough for Refused.
        QCOMPARE(window.CurrentState(), missing.isEmpty() ? State::Ready : State::Refused);
        for (const QString& reason : reasons) {
            QVERIFY2(window.Detail()->text().contains(reason), qPrintable(window.Detail()->text()));
        }
        // The port is looked at without a command being sent: the module has not been switched to
        // another mode.
        QCOMPARE(sim.Counters().modeSwitches, 0L);
        // `exists` is also true for a folder, so the rows that put one in the file's place are
        // left out.
        QVERIFY2(!QFile::exists(dir.filePath("line.csv")) || missing.contains("results"),
                 "the results file was made before a record");

        // Run for the port as the sole thing missing, because mending it alone then makes the
        // window ready.
        if (missing == QStringList{"port"}) {
            // The right port typed in: ready.
            window.PortEdit()->setText(sim.Link());
            // `setText` does not emit this signal as Enter or leaving the field would, and the
            // window looks at the port again when it comes.
            emit window.PortEdit()->editingFinished();
            QCOMPARE(window.CurrentState(), State::Ready);
            QCOMPARE(window.Banner()->text(), T("请扫描序列号"));
        }
    }

    // Mended: a PASS stayed up, naming no serial, while the next one was typed; after a line
    // fault the status bar still said where the last module's record went; the step column
    // shrank to "re…" beside a line fault's message.
    void verdictOnTheScreenIsTheModulesItNames() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        QVERIFY(station.Scan("M1"));
        QCOMPARE(station.Banner(), QString("PASS"));
        QCOMPARE(station.window->BannerSerial()->text(), T("序列号 M1"));
        QVERIFY(station.window->statusBar()->currentMessage().startsWith(T("结果已保存")));

        // A single letter is enough to take the old verdict and its serial off the screen. It
        // stays in the field and becomes the start of the next serial.
        QTest::keyClicks(station.window->SerialEdit(), "M");
        QCOMPARE(station.window->CurrentState(), State::Ready);
        QCOMPARE(station.Banner(), T("请扫描序列号"));
        QCOMPARE(station.window->BannerSerial()->text(), QString());

        station.window->PortEdit()->setText(sim.Link() + ".gone");
        // Typed behind the "M" already in the field, so the module is M2, as the banner's serial
        // shows below.
        QVERIFY(station.Scan("2"));
        QCOMPARE(station.window->CurrentState(), State::LineFault);
        QCOMPARE(station.window->BannerSerial()->text(), T("序列号 M2"));
        QVERIFY2(!station.window->statusBar()->currentMessage().contains(T("结果已保存")),
                 qPrintable(station.window->statusBar()->currentMessage()));
        QTableWidget* table = station.window->StepTable();
        // The check got no further than opening the port, so that is its one row.
        QCOMPARE(table->rowCount(), 1);
        const QString step = table->item(0, 0)->text();
        QCOMPARE(step, T("打开串口"));
        // The column must be at least as wide as the text drawn in the table's font, or the name
        // would be cut short.
        QVERIFY2(table->columnWidth(0) >= table->fontMetrics().horizontalAdvance(step),
                 qPrintable(QString::number(table->columnWidth(0))));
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
    // Here someone does scan in spite of what is wrong. The refusal must come at once, with no
    // step in the table and the serial kept for the next try.
    void startsRefusedBeforeTheLineIsTouched() {
        QFETCH(QString, setup);
        QFETCH(QString, banner);
        QFETCH(QString, reason);
        ModuleOnPty sim({"--still"});
        QTemporaryDir dir;
        StationOptions options;
        options.line.port = sim.Link().toStdString();
        options.resultsPath = dir.filePath("line.csv").toStdString();
        options.operatorId = "E1042";
        if (setup == "badplan") {
            options.planPath = WriteTestPlan(dir, "[relays]\nwalk = [9]\n");
        } else if (setup != "noplan") {
            options.planPath = WriteTestPlan(dir);
        }
        if (setup == "address") {
            // The address is handed over as text, and 300 is refused as an address when the start
            // is tried.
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
        // Compared without a wait: no event loop turns after the key press, so the signal must
        // have come from inside its handling.
        QCOMPARE(shown.size(), 1); // at once: nothing ran
        QCOMPARE(window.CurrentState(), State::Refused);
        QCOMPARE(window.Banner()->text(), banner);
        QVERIFY2(window.Detail()->text().contains(reason), qPrintable(window.Detail()->text()));
        QCOMPARE(window.StepTable()->rowCount(), 0);
        QCOMPARE(window.SerialEdit()->text(), QString("E1"));
    }

    // Mended: such a plan loaded without a word, and every module scanned then passed.
    void planThatJudgesNothingIsRefusedAtStart() {
        // The module is bad on purpose, with AIN0 at 999 and relay 1 stuck, so a PASS could come
        // only from a plan that looks at nothing.
        ModuleOnPty sim({"--still", "--ain", "0=999", "--stuck-relay", "1"});
        QTemporaryDir dir;
        StationOptions options;
        // Sets the line's rate, but has no limits and no relays to judge by.
        options.planPath = WritePlanText(dir, "# to be filled in\n[line]\nbaud = 9600\n");
        options.operatorId = "E1042";
        options.line.port = sim.Link().toStdString();
        options.resultsPath = dir.filePath("line.csv").toStdString();
        StationWindow window(options);
        window.show();
        // Before anyone scans.
        QCOMPARE(window.CurrentState(), State::Refused);
        QCOMPARE(window.Banner()->text(), T("测试方案有误"));
        QVERIFY2(window.Detail()->text().contains("judges nothing"),
                 qPrintable(window.Detail()->text()));

        QSignalSpy shown(&window, &StationWindow::outcomeShown);
        QTest::keyClicks(window.SerialEdit(), "G1");
        QTest::keyClick(window.SerialEdit(), Qt::Key_Return);
        QCOMPARE(shown.size(), 1); // refused at once
        QCOMPARE(window.CurrentState(), State::Refused);
        QVERIFY(!window.Running());
        // The refusal came before the line: the module never got a mode command.
        QCOMPARE(sim.Counters().modeSwitches, 0L);
        QCOMPARE(window.Tally().Tested(), 0);
    }

    // Mended: each of these signals killed the program where it stood.
    void programEndsNormallyOnEndSignals_data() {
        QTest::addColumn<QString>("signalName");
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGINT") << "SIGINT";
        QTest::newRow("SIGHUP") << "SIGHUP";
    }
    // Runs the real program as a process of its own, since its exit status is what is tested here.
    void programEndsNormallyOnEndSignals() {
        QFETCH(QString, signalName);
        QTemporaryDir dir;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child picks its own display platform; without this it would need a screen.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.start(KTW5093_STATION_PATH, {"--plan", QString::fromStdString(WriteTestPlan(dir)),
                                             "--results", dir.filePath("line.csv")});
        QVERIFY(program.waitForStarted(kRunTimeoutMs));
        const int signal = SignalNumber(signalName);
        // `waitForStarted` tells only that the process exists. A signal sent before its handler is
        // in place would kill it by default, so the test waits until the signal is caught.
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(program.processId(), signal), kRunTimeoutMs);
        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(kRunTimeoutMs));
        // A process killed by the signal would be reported as a crash exit; the exit code has a
        // meaning only after a normal one.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // As the program's main wires it: the first signal ends the check with the relays put back
    // and closes the window; a second stops the waiting for the relays, and the record names
    // those that may not be back. The port is free afterwards either way.
    void endSignalsDuringACheck_data() {
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<int>("count");
        QTest::newRow("SIGTERM") << "SIGTERM" << 1;
        QTest::newRow("SIGINT") << "SIGINT" << 1;
        QTest::newRow("SIGHUP") << "SIGHUP" << 1;
        QTest::newRow("SIGINT twice") << "SIGINT" << 2;
    }
    // Stops the check as the stop button test does, but by signals raised in the test program
    // itself.
    void endSignalsDuringACheck() {
        QFETCH(QString, signalName);
        QFETCH(int, count);
        ModuleOnPty sim({"--still", "--do", "1=1", "--late", "100"});
        const std::array<std::uint16_t, 4> found{1, 0, 0, 0};
        Station station(sim.Link(), {}, 200, TestPlanLeavingRelaysAsFound());
        // Must be in place before the first `raise` below, whose default action would end the test
        // program.
        EndSignalWatcher ending;
        connect(&ending, &EndSignalWatcher::endRequested, station.window.get(),
                &StationWindow::EndRequested);
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        QTest::keyClicks(station.window->SerialEdit(), "H1");
        QTest::mouseClick(station.window->StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            !station.window->StepTable()->findItems(T("继电器2开"), Qt::MatchExactly).isEmpty(),
            kRunTimeoutMs);
        // A second signal follows the first directly, with no turn of the event loop between them.
        for (int i = 0; i < count; ++i) {
            std::raise(SignalNumber(signalName));
        }
        // One outcome, however many signals were raised.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!station.window->isVisible(), kRunTimeoutMs);
        QVERIFY(!station.window->Running());

        // Opens the port as another program would. A port still held by the window would refuse
        // this, as the busy row of the line fault test shows.
        SerialComm next;
        next.DeviceName = sim.Link().toStdString();
        next.Open();
        QVERIFY(next.Connected());
        next.Close();

        const QString record = CsvRows(station.Csv()).last();
        QVERIFY2(record.contains(",H1,1,STOPPED,"), qPrintable(record));
        // After one signal the relays must be back. After two they may or may not be, so the loop
        // below accepts both and asks only that the record tells the truth about it.
        if (count == 1) {
            QCOMPARE(sim.Relays(), found);
            QVERIFY2(record.contains(",yes,"), qPrintable(record));
        }
        const auto relays = sim.Relays();
        // Relays are numbered from 1, the array from 0. Found 1 0 0 0 and left 0 1 0 0, the record
        // must say "relay 1 may be left off" and "relay 2 may be left on".
        for (std::size_t r = 0; r < relays.size(); ++r) {
            if (relays[r] != found[r]) {
                const QString named =
                    QString("relay %1 may be left %2").arg(r + 1).arg(relays[r] ? "on" : "off");
                QVERIFY2(record.contains(named), qPrintable(named + " / " + record));
            }
        }
    }

    void emptySerialStartsNothing() {
        ModuleOnPty sim({"--still"});
        Station station(sim.Link());
        QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
        // Blanks count as no serial.
        station.Type("   ");
        QCOMPARE(station.window->CurrentState(), State::Ready);
        QVERIFY(!station.window->Running());
        // Not even a refusal is shown: an empty scan passes without an outcome, unlike a start
        // that is refused.
        QCOMPARE(shown.size(), 0);
    }

    void stationAndCheckProgramAgree_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("plan"); // empty: the test plan
        QTest::addColumn<QString>("verdict");
        QTest::newRow("good module") << QStringList{"--still", "--ain", "5=7.25"} << ""
                                     << "PASS";
        QTest::newRow("stuck relay") << QStringList{"--still", "--stuck-relay", "3"} << ""
                                     << "FAIL";
        QTest::newRow("input outside the plan") << QStringList{"--still", "--ain", "6=25.5"} << ""
                                                << "FAIL";
        const QString edges = "[analog]\nAIN0 = [0.1, 4.1]\nAIN1 = [11.9, 12.1]\n"
                              "AIN2 = [0, 19.999]\nAIN3 = [-4.1, -0.1]\n";
        // Readings equal to a limit pass, at the low end (AIN0, AIN3) and at the high end (AIN1,
        // AIN2). In single precision 12.1 is about 12.1000004, so comparing it with a double 12.1
        // would wrongly fail it.
        QTest::newRow("on the limits")
            << QStringList{"--still", "--ain",    "0=0.1", "--ain", "1=12.1",
                           "--ain",   "2=19.999", "--ain", "3=-4.1"}
            << edges << "PASS";
        // AIN1 alone fails; the other three sit on their opposite limits. In steps of 2^-20,
        // single precision has 11.9 at 12478054 and 11.899999 at 12478053: the nearest lower
        // value, and already out.
        QTest::newRow("one float beyond a limit")
            << QStringList{"--still", "--ain", "0=4.1", "--ain", "1=11.899999",
                           "--ain",   "2=0",   "--ain", "3=-0.1"}
            << edges << "FAIL";
        QTest::newRow("a plan that judges nothing")
            << QStringList{"--still", "--ain", "0=999", "--stuck-relay", "1"}
            << "# to be filled in\n[timing]\nreads = 2\n"
            << "PLAN ERROR";
        // Has a limit to judge by, so the rate is the one thing wrong with it.
        QTest::newRow("a rate the tool does not offer")
            << QStringList{"--still"} << "[line]\nbaud = 12345\n[analog]\nAIN0 = [0, 10]\n"
            << "PLAN ERROR";
    }
    // The same module, plan and serial go through the window first and the command line program
    // second; then the records are compared field by field.
    void stationAndCheckProgramAgree() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, plan);
        QFETCH(QString, verdict);
        ModuleOnPty sim(simArgs);
        Station station(sim.Link(), {}, 200,
                        plan.isEmpty() ? std::nullopt : std::optional(plan.toStdString()));
        if (verdict == "PLAN ERROR") {
            QSignalSpy shown(station.window.get(), &StationWindow::outcomeShown);
            station.Type("F1");
            QCOMPARE(shown.size(), 1); // refused at once
        } else {
            QVERIFY(station.Scan("F1"));
        }

        const QString checkCsv = station.dir.filePath("check.csv");
        QProcess check;
        // Gets the very plan file the window used. The station and operator names must equal the
        // fixture's, because those columns are compared below.
        check.start(KTW5093_CHECK_PATH, {"--plan", QString::fromStdString(station.options.planPath),
                                         "--port", sim.Link(), "--serial", "F1", "--csv", checkCsv,
                                         "--quiet", "--station", "bench-1", "--operator", "E1042"});
        // This blocks the thread without turning its event loop, so the simulated module has to
        // answer from elsewhere.
        QVERIFY(check.waitForFinished(kRunTimeoutMs));
        if (verdict == "PLAN ERROR") {
            // Neither tests: both name the plan and why, and keep no record.
            QCOMPARE(check.exitCode(), 2);
            const QString reason = QString::fromUtf8(check.readAllStandardError());
            // The two refused plans fail for different reasons, told apart by the word "baud" in
            // the plan's text.
            const QString why = plan.contains("baud") ? "(rates: 300, 600, " : "judges nothing";
            QVERIFY2(reason.contains(why), qPrintable(reason));
            QCOMPARE(station.window->CurrentState(), State::Refused);
            QCOMPARE(station.Banner(), T("测试方案有误"));
            QVERIFY2(station.window->Detail()->text().contains(why),
                     qPrintable(station.window->Detail()->text()));
            QCOMPARE(CsvRows(station.Csv()).size(), 0);
            QVERIFY(!QFile::exists(checkCsv) || CsvRows(checkCsv).isEmpty());
            QCOMPARE(sim.Counters().modeSwitches, 0L);
            // Neither program has written a record, so there is nothing to compare further down.
            return;
        }
        // Exit codes: 0 for a pass, 1 for a failed module, and 2 above for a plan that cannot be
        // used.
        QCOMPARE(check.exitCode(), verdict == "PASS" ? 0 : 1);
        const QString checkVerdict = QString::fromUtf8(check.readAllStandardOutput()).trimmed();

        const QStringList stationRows = CsvRows(station.Csv());
        const QStringList checkRows = CsvRows(checkCsv);
        QCOMPARE(stationRows.size(), 2);
        QCOMPARE(checkRows.size(), 2);
        // Equal headers are what allow a column's position in one row to be used for the other.
        QCOMPARE(stationRows[0], checkRows[0]);
        // Every column but the time, the program, the slowest response and the record's own
        // random ID: who, where, which plan and attempt, verdict, failing step, the line's
        // requests and retries, values.
        QStringList stationFields = stationRows[1].split(',');
        QStringList checkFields = checkRows[1].split(',');
        QCOMPARE(stationFields.size(), checkFields.size());
        const QStringList header = checkRows[0].split(',');
        // The fields are blanked and not removed, so the positions of the other columns stay
        // valid. The check on `at` catches a column that has been renamed, before it is used as an
        // index.
        for (const char* column : {"time", "software", "slowest_response_ms", "record_id"}) {
            const qsizetype at = header.indexOf(column);
            QVERIFY(at >= 0);
            stationFields[at].clear();
            checkFields[at].clear();
        }
        QCOMPARE(stationFields, checkFields);
        QCOMPARE(stationFields[header.indexOf("verdict")], verdict);
        // The station's banner is the check's verdict line up to the evidence, the step named
        // in Chinese.
        const QString firstFailure = stationFields[header.indexOf("first_failure")];
        // A prefix is compared because the program's line goes on with the evidence after the
        // step's name.
        QVERIFY2(checkVerdict.startsWith(verdict == "PASS" ? verdict : "FAIL: " + firstFailure),
                 qPrintable(checkVerdict));
        // The step's English name from the record is turned into the window's words first, as
        // "relay 2 on DO" becomes "继电器2开 DO" in the stuck relay test.
        QCOMPARE(station.Banner(),
                 verdict == "PASS"
                     ? verdict
                     : "FAIL: " + QString::fromStdString(StepNameText(firstFailure.toStdString())));
    }
};

// Supplies a `main` with a QApplication, which the widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(StationWindowTest)
#include "tst_stationwindow.moc"
