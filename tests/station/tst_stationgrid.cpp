// The station with four test sockets, offscreen, against four virtual modules on four
// pseudo-terminals: one scanner loads the sockets in turn, each socket's verdict is its own, a
// fault or a stop in one leaves the others running, the window answers the operator while every
// socket is in the middle of its check, and closing waits for every socket's relays.
#include "check/scanrule.h"
#include "gridfixture.h"
#include "socketmodules.h"
#include "station/window/stationwindow.h"
#include "stationfixture.h"

#include "check/recordlayout.h"
#include "protocol/frames.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <memory>

using namespace gridfixture;

class StationGridTest : public QObject {
    Q_OBJECT

private slots:
    void oneSocketIsTheStationOfOneFixture() {
        SocketModules modules({{"--still"}});
        Sockets station(modules);
        QCOMPARE(station.window->SocketCount(), 1);
        QVERIFY(!station.window->StopAllButton());
        QVERIFY(!station.window->LastVerdict(0));
        QVERIFY(station.window->PortEdit()->isVisible());
        QCOMPARE(station.window->PortEdit()->text(), modules.Links().front());
        QCOMPARE(station.window->StepTable()->columnCount(), 5);
        QVERIFY(!station.window->StepTable()->isColumnHidden(1));
    }

    void oneScannerLoadsFourSocketsInTurnAndEachPasses() {
        SocketModules modules({{"--still"}, {"--still"}, {"--still"}, {"--still"}});
        // Each socket is seen busy before the next is loaded.
        modules.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules, kHeldResponseMs);
        StationWindow& window = *station.window;
        QCOMPARE(window.SocketCount(), 4);
        QVERIFY(!window.PortEdit()->isVisible()); // each socket shows its own port
        QVERIFY(window.LastVerdict(0)->text().isEmpty());
        QCOMPARE(window.focusWidget(), window.SerialEdit(0));
        for (int k = 0; k < 4; ++k) {
            station.Scan(QString("SN-%1").arg(k + 1));
            QCOMPARE(window.CurrentState(k), State::Running);
            // On to the next idle socket; with every socket busy, to no field at all.
            QCOMPARE(qobject_cast<QLineEdit*>(window.focusWidget()),
                     k < 3 ? window.SerialEdit(k + 1) : nullptr);
        }
        QTRY_VERIFY_WITH_TIMEOUT(modules.AllHolding(), kRunTimeoutMs);
        modules.ReleaseAll();
        for (int k = 0; k < 4; ++k) {
            QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(k), State::Pass, kRunTimeoutMs);
        }
        QCOMPARE(window.TestedCount()->text(), QString("4"));
        QCOMPARE(window.PassedCount()->text(), QString("4"));
        QCOMPARE(window.RecentList()->count(), 4);
        QVERIFY(window.LastVerdict(2)->text().contains("SN-3"));
        QVERIFY(window.LastVerdict(2)->text().contains("PASS"));

        // One results file, each record with its socket; one JUnit file per module.
        const QList<QStringList> records = CsvRecords(station.Csv());
        QCOMPARE(records.size(), 4);
        QStringList seen;
        for (const QStringList& record : records) {
            QCOMPARE(Field(record, check::RecordColumn::Station), QString("line-3"));
            QCOMPARE(Field(record, check::RecordColumn::Verdict), QString("PASS"));
            seen << Field(record, check::RecordColumn::Socket) + ":" +
                        Field(record, check::RecordColumn::Serial);
        }
        seen.sort();
        QCOMPARE(seen, (QStringList{"1:SN-1", "2:SN-2", "3:SN-3", "4:SN-4"}));
        QCOMPARE(QDir(station.dir.filePath("junit")).entryList(QDir::Files).size(), 4);
    }

    void aSerialUnderTestInAnotherSocketIsRefused() {
        SocketModules modules({{"--still"}, {"--still"}});
        modules.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules, kHeldResponseMs);
        StationWindow& window = *station.window;
        station.Scan("SN-7");
        QCOMPARE(window.focusWidget(), window.SerialEdit(1));
        station.Scan("SN-7");
        QCOMPARE(window.CurrentState(1), State::Refused);
        QCOMPARE(window.Banner(1)->text(), T("序列号正在测试"));
        QVERIFY(window.Detail(1)->text().contains(T("测试座 1")));
        QVERIFY(!window.Running(1));
        QVERIFY(window.Running(0));
        // The refused serial stays selected: the next scan replaces it.
        QCOMPARE(window.SerialEdit(1)->selectedText(), QString("SN-7"));
        modules.ReleaseAll();
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(0), State::Pass, kRunTimeoutMs);
        QCOMPARE(CsvRecords(station.Csv()).size(), 1);
    }

    void eachFaultStaysInItsSocketWhileTheWindowAnswers() {
        // Socket 2's module has a stuck relay, socket 3's is unplugged in the middle, socket 4
        // is stopped; every module holds its answer to the first relay command until all four
        // checks are seen waiting for it.
        SocketModules modules({{"--still"},
                               {"--still", "--stuck-relay", "2"},
                               {"--still"},
                               {"--still", "--do", "4=1"}});
        modules.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules, kHeldResponseMs);
        StationWindow& window = *station.window;
        for (int k = 0; k < 4; ++k) {
            station.Scan(QString("SN-%1").arg(k + 1));
        }
        QTRY_VERIFY_WITH_TIMEOUT(modules.AllHolding(), kRunTimeoutMs);

        // The window answers while every socket is in its check: a socket's steps open whole,
        // and the operator field takes a new badge.
        QVERIFY(window.StopAllButton()->isEnabled());
        QTest::mouseClick(window.FullViewButton(0), Qt::LeftButton);
        QVERIFY(window.FullStepTable(0));
        QCOMPARE(window.FullStepTable(0)->rowCount(), window.StepTable(0)->rowCount());
        QVERIFY(window.StepTable(0)->rowCount() > 0);
        QVERIFY(!window.FullStepTable(0)->isColumnHidden(1));
        QVERIFY(window.StepTable(0)->isColumnHidden(1));
        QTest::keyClicks(window.OperatorEdit(), "2");
        QCOMPARE(window.OperatorEdit()->text(), QString("E10422"));

        modules[2].Remove(); // its answer goes out, then the plug is pulled
        QTest::mouseClick(window.StopButton(3), Qt::LeftButton);
        modules[3].Release();
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(2), State::LineFault, kRunTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(3), State::Stopped, kRunTimeoutMs);
        QVERIFY(window.Running(0) && window.Running(1)); // still waiting for their answers
        QCOMPARE(window.CurrentState(0), State::Running);
        QCOMPARE(window.Banner(2)->text(), T("线路故障"));

        modules[0].Release();
        modules[1].Release();
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(0), State::Pass, kRunTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(1), State::Fail, kRunTimeoutMs);
        QVERIFY(window.Banner(1)->text().startsWith("FAIL: "));
        // The full view followed its check to the end.
        QCOMPARE(window.FullStepTable(0)->rowCount(), window.StepTable(0)->rowCount());
        QCOMPARE(modules[0].Relays(), (std::array<std::uint16_t, 4>{}));
        // Stopped, socket 4's module leaves with relay 4 off, as the plan leaves every relay.
        QCOMPARE(modules[3].Relays(), (std::array<std::uint16_t, 4>{}));
        // Judged modules count; the line fault and the stop judge nothing.
        QCOMPARE(window.TestedCount()->text(), QString("2"));
        QStringList sockets;
        for (const QStringList& record : CsvRecords(station.Csv())) {
            sockets << Field(record, check::RecordColumn::Socket) + ":" +
                           Field(record, check::RecordColumn::Verdict);
        }
        sockets.sort();
        QCOMPARE(sockets, (QStringList{"1:PASS", "2:FAIL", "4:STOPPED"}));
    }

    void aSocketFinishingNeverTakesTheTailOfAScan() {
        // Every socket is busy; a scanner types into the grid at 5 ms a character, and socket 1
        // finishes in the middle of it.
        SocketModules modules({{"--still"}, {"--still"}, {"--still"}, {"--still"}});
        modules.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules, kHeldResponseMs);
        StationWindow& window = *station.window;
        for (int k = 0; k < 4; ++k) {
            station.Scan(QString("SN-%1").arg(k + 1));
        }
        QTRY_VERIFY_WITH_TIMEOUT(modules.AllHolding(), kRunTimeoutMs);
        QCOMPARE(window.focusWidget(), window.SocketGrid());

        const QString serial = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QElapsedTimer since;
        since.start();
        int typed = 0;
        // The scanner goes on (the serial over again) until socket 1 has shown its verdict.
        while (typed < serial.size() || window.CurrentState(0) == State::Running) {
            if (typed == 4) {
                modules[0].Release();
            }
            QVERIFY2(window.focusWidget() == window.SocketGrid(), "the focus moved mid-scan");
            QTest::keyClick(window.focusWidget(), serial.at(typed % serial.size()).toLatin1(),
                            Qt::NoModifier, 5);
            ++typed;
            QVERIFY(since.elapsed() < kRunTimeoutMs);
        }
        QCOMPARE(window.CurrentState(0), State::Pass);
        QTest::keyClick(window.focusWidget(), Qt::Key_Return);

        // Not taken, and said so: the status bar, and a flash of the panes.
        QCOMPARE(window.statusBar()->currentMessage(), T("所有测试座都在测试中，扫描未被接收"));
        QVERIFY(window.SocketFrame(1)->styleSheet().contains("background-color"));
        QVERIFY(window.SerialEdit(0)->text().isEmpty());
        QCOMPARE(window.CurrentState(0), State::Pass);
        // Once the scanner is quiet the ready socket takes the next scan.
        QTRY_COMPARE_WITH_TIMEOUT(window.focusWidget(), window.SerialEdit(0), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(window.SocketFrame(1)->styleSheet().isEmpty(), kRunTimeoutMs);
        station.Scan("SN-5");
        QCOMPARE(window.CurrentState(0), State::Running);
        modules.ReleaseAll();
        for (int k = 0; k < 4; ++k) {
            QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(k), State::Pass, kRunTimeoutMs);
        }
        QStringList serials;
        for (const QStringList& record : CsvRecords(station.Csv())) {
            serials << Field(record, check::RecordColumn::Serial);
        }
        serials.sort();
        QCOMPARE(serials, (QStringList{"SN-1", "SN-2", "SN-3", "SN-4", "SN-5"}));
    }

    // A badge scanned during the shift ends with Enter: on to the first socket free for a
    // module, never a busy one; with every socket busy the grid holds the keyboard, so that the
    // module scanned next is said to be refused and never joins the operator.
    void aBadgeSendsTheFocusToTheFirstFreeSocket() {
        SocketModules modules({{"--still"}, {"--still"}, {"--still"}});
        modules.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        Sockets station(modules, kHeldResponseMs);
        // Before the window goes, should a check fail: it waits for its sockets.
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        StationWindow& window = *station.window;
        const auto badge = [&](const QString& id) {
            window.OperatorEdit()->setFocus();
            window.OperatorEdit()->selectAll();
            station.Scan(id);
        };
        station.Scan("SN-1");
        QTRY_VERIFY_WITH_TIMEOUT(modules[0].Holding(), kRunTimeoutMs);
        badge("E2001");
        QCOMPARE(window.focusWidget(), window.SerialEdit(1));
        station.Scan("SN-2");
        station.Scan("SN-3");
        QTRY_VERIFY_WITH_TIMEOUT(modules.AllHolding(), kRunTimeoutMs);

        badge("E2002");
        QCOMPARE(window.focusWidget(), window.SocketGrid());
        station.Scan("SN-4");
        QCOMPARE(window.statusBar()->currentMessage(), T("所有测试座都在测试中，扫描未被接收"));
        QCOMPARE(window.OperatorEdit()->text(), QString("E2002"));
        // The first socket to finish takes the next module; its "结果已保存" leaves the refusal
        // said over the grid.
        modules[1].Release();
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(1), State::Pass, kRunTimeoutMs);
        QVERIFY2(window.statusBar()->currentMessage().startsWith(T("结果已保存")),
                 qPrintable(window.statusBar()->currentMessage()));
        QCOMPARE(window.ScanNotice()->toolTip(), T("所有测试座都在测试中，扫描未被接收"));
        QVERIFY(window.ScanNotice()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(window.focusWidget(), window.SerialEdit(1), kRunTimeoutMs);
        modules.ReleaseAll();
        for (int k = 0; k < 3; ++k) {
            QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(k), State::Pass, kRunTimeoutMs);
        }
        QStringList operators;
        for (const QStringList& record : CsvRecords(station.Csv())) {
            operators << Field(record, check::RecordColumn::Operator);
        }
        QCOMPARE(operators.size(), 3);
        QCOMPARE(operators.count("E2002"), 0); // every module was started before the last badge
    }

    void aLongSerialAndALineFaultMoveNothing() {
        SocketModules modules({{"--still"}, {"--still"}, {"--still"}, {"--still"}});
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules);
        StationWindow& window = *station.window;
        SettleLayouts();
        const int width = window.width();
        const int minimumWidth = window.minimumSizeHint().width();
        const QRect below = window.SocketFrame(2)->geometry();
        const QRect beside = window.SocketFrame(1)->geometry();

        // The longest serial the scan rule takes, tested, then a line fault in the same socket.
        const QString serial = "SN-" + QString(125, QChar('7'));
        QCOMPARE(static_cast<std::size_t>(serial.size()), rtu::check::kLongestScan);
        station.Scan(serial);
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(0), State::Pass, kRunTimeoutMs);
        SettleLayouts();
        // Cut where it shows, whole in the tool tip; the window keeps its width.
        for (QLabel* label : {window.BannerSerial(0), window.LastVerdict(0)}) {
            QVERIFY(label->toolTip().contains(serial));
            QVERIFY(!label->text().contains(serial));
        }
        QCOMPARE(window.width(), width);
        QCOMPARE(window.minimumSizeHint().width(), minimumWidth);
        const int detailHeight = window.Detail(0)->height();
        const int serialHeight = window.BannerSerial(0)->height();
        const int lastHeight = window.LastVerdict(0)->height();

        modules[0].HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        window.SerialEdit(0)->setFocus();
        station.Scan("SN-2");
        QTRY_VERIFY_WITH_TIMEOUT(modules[0].Holding(), kRunTimeoutMs);
        modules[0].Remove();
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(0), State::LineFault, kRunTimeoutMs);
        SettleLayouts();

        // The line fault's message keeps its place: nothing overlaps, nothing moves.
        QVERIFY(window.Detail(0)->toolTip().contains('\n'));
        QVERIFY2(window.Detail(0)->toolTip().contains(T("已断开（模块或 USB 转换器被拔出或断电）")),
                 qPrintable(window.Detail(0)->toolTip()));
        // The line fault's step says so in its own colour, never a red FAIL.
        QTableWidget* steps = window.StepTable(0);
        QTableWidgetItem* last = steps->item(steps->rowCount() - 1, 4);
        QCOMPARE(last->text(), T("线路故障"));
        QCOMPARE(last->background().color(), QColor(120, 0, 0));
        for (int row = 0; row < steps->rowCount(); ++row) {
            QVERIFY2(steps->item(row, 4)->text() != "FAIL",
                     qPrintable(steps->item(row, 0)->text()));
        }
        QCOMPARE(window.Detail(0)->height(), detailHeight);
        QCOMPARE(window.BannerSerial(0)->height(), serialHeight);
        QCOMPARE(window.LastVerdict(0)->height(), lastHeight);
        QCOMPARE(window.width(), width);
        // The steps table sits in the pane's steps area (shared with an operator step's panel).
        const QRect stepsArea = window.StepTable(0)->parentWidget()->geometry();
        QVERIFY(stepsArea.bottom() < window.LastVerdict(0)->geometry().top());
        QVERIFY(window.Detail(0)->geometry().bottom() < stepsArea.top());
        QCOMPARE(window.SocketFrame(2)->geometry(), below);
        QCOMPARE(window.SocketFrame(1)->geometry(), beside);
    }

    void closingWaitsForEverySocketsRelays_data() {
        QTest::addColumn<bool>("stopAll"); // else the window is closed
        QTest::newRow("Stop All") << true;
        QTest::newRow("closing the window") << false;
    }
    void closingWaitsForEverySocketsRelays() {
        QFETCH(bool, stopAll);
        SocketModules modules({{"--still"}, {"--still"}, {"--still"}});
        // Relay 2 is on when the checks are held: each has a relay to put back.
        modules.HoldAnswerTo(RelayCommand(1, 2, RelayState::On));
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules, kHeldResponseMs);
        StationWindow& window = *station.window;
        for (int k = 0; k < 3; ++k) {
            station.Scan(QString("SN-%1").arg(k + 1));
        }
        QTRY_VERIFY_WITH_TIMEOUT(modules.AllHolding(), kRunTimeoutMs);
        if (stopAll) {
            QTest::mouseClick(window.StopAllButton(), Qt::LeftButton);
            QVERIFY(!window.StopAllButton()->isEnabled());
        } else {
            QVERIFY(!window.close());
        }
        QVERIFY(window.isVisible()); // every socket is still putting its relays back
        QVERIFY(window.Running());
        modules.ReleaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kRunTimeoutMs);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(window.CurrentState(k), State::Stopped);
            QCOMPARE(modules[k].Relays(), (std::array<std::uint16_t, 4>{}));
        }
        QCOMPARE(window.isVisible(), stopAll);
    }
};

QTEST_MAIN(StationGridTest)

#include "tst_stationgrid.moc"
