// Where a scanner's keys go at a station of several sockets, and what stays in its place: a
// click on anything that is no field, then a scan, reaches a free socket; a window not active
// still says a refusal; warnings, a marginal PASS and a line fault move no pane. Offscreen,
// against virtual modules on pseudo-terminals.
#include "gridfixture.h"
#include "protocol/frames.h"
#include "station/window/statspage.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <vector>

using namespace gridfixture;

using Control = QWidget* (*)(StationWindow&);
Q_DECLARE_METATYPE(Control)

class StationScansTest : public QObject {
    Q_OBJECT

private slots:
    // A station whose window is not the active one (no window manager gave it the keyboard)
    // still gets the scanner's keys: with every socket busy they are refused and said so, and
    // never sent round between the grid and the window.
    void aWindowNotActiveStillSaysARefusal() {
        SocketModules modules({{"--still"}, {"--still"}});
        modules.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules, kHeldResponseMs);
        // Released before the window goes, should a check below fail: it waits for its sockets.
        const auto releaseFirst = qScopeGuard([&modules] { modules.ReleaseAll(); });
        StationWindow& window = *station.window;
        station.Scan("SN-1");
        station.Scan("SN-2");
        QTRY_VERIFY_WITH_TIMEOUT(modules.AllHolding(), kRunTimeoutMs);
        QCOMPARE(window.focusWidget(), window.SocketGrid());
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QVERIFY(!window.SocketGrid()->hasFocus());
        QTest::keyClicks(window.SocketGrid(), "SN-3");
        QTest::keyClick(window.SocketGrid(), Qt::Key_Return);
        QCOMPARE(window.ScanNotice()->toolTip(), T("所有测试座都在测试中，扫描未被接收"));
        modules.ReleaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kRunTimeoutMs);
        QCOMPARE(CsvRecords(station.Csv()).size(), 2);
    }

    // A click on anything that is no field, then a scan: the scanner's characters reach a free
    // socket, never the busy grid's refusal (the scan once went nowhere until a serial field
    // was clicked).
    void aScanReachesAFreeSocketWhateverWasClicked_data() {
        QTest::addColumn<Control>("control");
        QTest::addColumn<bool>("statisticsShown"); // the 统计 page open before the click
        const auto row = [](const char* name, Control control, bool statistics = false) {
            QTest::newRow(name) << control << statistics;
        };
        row("a socket's verdict banner", [](StationWindow& w) -> QWidget* { return w.Banner(0); });
        row("the serial under a banner",
            [](StationWindow& w) -> QWidget* { return w.BannerSerial(1); });
        row("a socket's detail", [](StationWindow& w) -> QWidget* { return w.Detail(0); });
        row("a pane's frame", [](StationWindow& w) -> QWidget* { return w.SocketFrame(1); });
        row("a steps table",
            [](StationWindow& w) -> QWidget* { return w.StepTable(0)->viewport(); });
        row("a last verdict", [](StationWindow& w) -> QWidget* { return w.LastVerdict(0); });
        row("a full view's button",
            [](StationWindow& w) -> QWidget* { return w.FullViewButton(1); });
        row("a full view's window, made active", [](StationWindow& w) -> QWidget* {
            w.FullViewButton(0)->click();
            return w.FullStepTable(0)->window();
        });
        row("全部停止, not enabled",
            [](StationWindow& w) -> QWidget* { return w.StopAllButton(); });
        row("today's counts", [](StationWindow& w) -> QWidget* { return w.TestedCount(); });
        row("the recent list",
            [](StationWindow& w) -> QWidget* { return w.RecentList()->viewport(); });
        row("the status bar", [](StationWindow& w) -> QWidget* { return w.statusBar(); });
        row("the plan's name",
            [](StationWindow& w) -> QWidget* { return w.findChild<QGroupBox*>(); });
        row(
            "the 统计 page's table",
            [](StationWindow& w) -> QWidget* { return w.Statistics()->FiguresTable()->viewport(); },
            true);
        row(
            "the 统计 page's socket choice",
            [](StationWindow& w) -> QWidget* { return w.Statistics()->SocketChoice(); }, true);
    }

    void aScanReachesAFreeSocketWhateverWasClicked() {
        QFETCH(Control, control);
        QFETCH(bool, statisticsShown);
        SocketModules modules({{"--still"}, {"--still"}});
        Sockets station(modules);
        StationWindow& window = *station.window;
        station.Scan("SN-1");
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(0), State::Pass, kRunTimeoutMs);
        if (statisticsShown) {
            window.Pages()->setCurrentWidget(window.Statistics());
        }
        QWidget* clicked = control(window);
        QVERIFY(clicked && clicked->isVisible());
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(4, 4));
        if (clicked->isWindow()) {
            clicked->activateWindow(); // a window of its own takes the keyboard when clicked
            QTRY_COMPARE(QApplication::activeWindow(), clicked);
        }
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close(); // a choice opened and left without choosing
        }

        QSignalSpy shown(&window, &StationWindow::outcomeShownIn);
        station.ScanByKeyboard("SN-2");
        QVERIFY2(window.Running(0) || window.Running(1) || !shown.isEmpty(),
                 qPrintable(window.statusBar()->currentMessage()));
        QCOMPARE(window.Pages()->currentIndex(), 0); // the check is seen where it runs
        QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kRunTimeoutMs);
        QStringList serials;
        for (const QStringList& record : CsvRecords(station.Csv())) {
            serials << Field(record, check::RecordColumn::Serial);
        }
        QCOMPARE(serials, (QStringList{"SN-1", "SN-2"}));
        QVERIFY(window.ScanNotice()->text().isEmpty());
    }

    // A warning that comes (the drift of one socket, naming it), a PASS with its marginal
    // reading and a line fault: every pane keeps its place and size, the window its width.
    void warningsAndVerdictsMoveNoPane() {
        // Socket 1 reads 12.081 V rising 1 mV a module: every one marginal, and the sixth
        // completes six points rising (a trend).
        SocketModules modules({{"--still", "--ain", "1=12.081", "--drift", "AIN1:+0.001/module"},
                               {"--still", "--ain", "1=12.0"},
                               {"--still", "--ain", "1=12.0"},
                               {"--still", "--ain", "1=12.0"}});
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        Sockets station(modules, 200, kMarginalPlan);
        StationWindow& window = *station.window;
        SettleLayouts();
        const int width = window.width();
        std::vector<QRect> panes;
        std::vector<QRect> banners;
        for (int k = 0; k < 4; ++k) {
            panes.push_back(InWindow(window.SocketFrame(k)));
            banners.push_back(InWindow(window.Banner(k)));
        }
        const auto unmoved = [&](const char* after) {
            SettleLayouts();
            QCOMPARE(window.width(), width);
            for (int k = 0; k < 4; ++k) {
                QVERIFY2(InWindow(window.SocketFrame(k)) == panes[k],
                         qPrintable(QString("pane %1 after %2").arg(k + 1).arg(after)));
                QVERIFY2(InWindow(window.Banner(k)) == banners[k],
                         qPrintable(QString("banner %1 after %2").arg(k + 1).arg(after)));
            }
        };
        for (int module = 1; module <= 6; ++module) {
            window.SerialEdit(0)->setFocus();
            station.Scan(QString("KTW-%1").arg(module));
            QTRY_VERIFY_WITH_TIMEOUT(!window.Running(0), kRunTimeoutMs);
            QVERIFY2(window.Banner(0)->text().startsWith(T("PASS（边缘：AIN1 12.08")),
                     qPrintable(window.Banner(0)->text()));
            unmoved("a marginal PASS");
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QVERIFY(window.DriftWarningLabel()->isVisible());
        QCOMPARE(window.DriftWarningLabel()->toolTip(),
                 T("测试座 1 AIN1：连续 6 个点持续上升或下降"));
        unmoved("the drift warning");

        modules[1].Remove(); // unplugged: the port is gone
        window.SerialEdit(1)->setFocus();
        station.Scan("KTW-L");
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(1), State::LineFault, kRunTimeoutMs);
        unmoved("a line fault");
    }
};

QTEST_MAIN(StationScansTest)
#include "tst_stationscans.moc"
