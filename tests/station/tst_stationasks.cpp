// The operator's steps at the station, offscreen, against virtual modules on pseudo-terminals:
// a socket waiting for its operator holds no other back, the relay is held while the operator
// looks, the keys answer, and 停止 and closing the window end a wait.
#include "socketmodules.h"
#include "station/window/askpanel.h"
#include "station/window/stationwindow.h"
#include "stationfixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace rtu;
using namespace rtu::station;
using State = StationWindow::State;

namespace {

constexpr int kRunTimeoutMs = 60000;

// The test plan and two operator steps: one after the reads, one held on relay 2.
std::string AskPlan(int seconds = 0) {
    std::string plan = "[[ask]]\nname = \"cable\"\ntext = \"插上电缆\"\nanswer = \"done\"\n"
                       "[[ask]]\nname = \"DO2 lamp\"\ntext = \"继电器2的指示灯亮了吗？\"\n"
                       "answer = \"yes-no\"\nexpect = \"yes\"\nwhile_relay = 2\n";
    if (seconds > 0) {
        plan += "seconds = " + std::to_string(seconds) + "\n";
    }
    return plan;
}

struct Sockets {
    Sockets(SocketModules& modules, const std::string& asks) {
        options.planPath = WriteTestPlan(dir, asks);
        for (const QString& link : modules.Links()) {
            options.sockets.push_back(link.toStdString());
        }
        options.resultsPath = dir.filePath("line.csv").toStdString();
        options.junitDir = dir.filePath("junit").toStdString();
        options.station = "line-3";
        options.operatorId = "E1042";
        window = std::make_unique<StationWindow>(options);
        window->show();
        window->activateWindow();
    }
    void Scan(int socket, const QString& serial) {
        window->SerialEdit(socket)->setFocus();
        QTest::keyClicks(window->SerialEdit(socket), serial);
        QTest::keyClick(window->SerialEdit(socket), Qt::Key_Return);
    }
    QString Csv() const { return QString::fromStdString(options.resultsPath); }
    AskPanel* Ask(int socket) const {
        QWidget* where = window->SocketCount() > 1 ? window->SocketFrame(socket) : window.get();
        return where->findChild<AskPanel*>();
    }
    // The panel asks `name` in the socket's pane, in the place of its steps.
    bool Asking(int socket, const std::string& name) const {
        AskPanel* panel = Ask(socket);
        return panel && panel->Asking() && panel->AskName() == name && panel->isVisible();
    }
    QString StepResult(int socket, const QString& step) const {
        QTableWidget* table = window->StepTable(socket);
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == step) {
                return table->item(row, 4)->text();
            }
        }
        return {};
    }

    QTemporaryDir dir;
    StationOptions options;
    std::unique_ptr<StationWindow> window;
};

} // namespace

class StationAskTest : public QObject {
    Q_OBJECT

private slots:
    // Socket 1's operator looks away; socket 2's answers and its module is judged meanwhile.
    void oneSocketWaitsWhileTheOtherFinishes() {
        // Four sockets: the panes as low as a grid makes them, two of them tested.
        SocketModules modules({{"--still"}, {"--still"}, {"--still"}, {"--still"}});
        Sockets station(modules, AskPlan());
        StationWindow& window = *station.window;
        station.Scan(0, "SN-1");
        station.Scan(1, "SN-2");
        // Testing, in the mode pause: the places before a question (the status bar is made by
        // the first start).
        QTest::qWait(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(!station.Asking(0, "cable"));
        const QRect frames[] = {window.SocketFrame(0)->geometry(), window.SocketFrame(1)->geometry(),
                                window.SocketFrame(2)->geometry()};
        const QSize size = window.size();
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "cable") && station.Asking(1, "cable"),
                                 kRunTimeoutMs);
        // A question takes the steps' place: nothing grows or moves.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(window.size(), size);
        QCOMPARE(window.SocketFrame(0)->geometry(), frames[0]);
        QCOMPARE(window.SocketFrame(1)->geometry(), frames[1]);
        QCOMPARE(window.SocketFrame(2)->geometry(), frames[2]);
        QCOMPARE(station.Ask(1)->TextLabel()->text(), QString("插上电缆"));
        QVERIFY(station.Ask(1)->DoneButton()->isVisible());
        QVERIFY(!station.Ask(1)->YesButton()->isVisible());
        QTest::mouseClick(station.Ask(1)->DoneButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(1, "DO2 lamp"), kRunTimeoutMs);
        // The relay is held on while the operator looks at its lamp.
        QCOMPARE(modules[1].Relays(), (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
        QVERIFY(station.Ask(1)->YesButton()->isVisible());
        station.Ask(1)->setFocus();
        QTest::keyClick(station.Ask(1), Qt::Key_F9); // a foot switch's yes
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(1), State::Pass, kRunTimeoutMs);
        QCOMPARE(modules[1].Relays(), (std::array<std::uint16_t, 4>{}));
        QCOMPARE(station.StepResult(1, "DO2 lamp"), QString("PASS"));
        // Socket 1 still waits for its operator, its module untouched since.
        QVERIFY(window.Running(0));
        QVERIFY(station.Asking(0, "cable"));
        QCOMPARE(modules[0].Relays(), (std::array<std::uint16_t, 4>{}));

        station.Ask(0)->setFocus();
        QTest::keyClick(station.Ask(0), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "DO2 lamp"), kRunTimeoutMs);
        QTest::keyClick(station.Ask(0), Qt::Key_Escape); // no: the lamp stayed dark
        QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(0), State::Fail, kRunTimeoutMs);
        QVERIFY(window.Banner(0)->text().contains("DO2 lamp"));
        QCOMPARE(modules[0].Relays(), (std::array<std::uint16_t, 4>{}));
        QVERIFY(!station.Ask(0)->isVisible()); // the steps are back in its place
        QVERIFY(window.StepTable(0)->isVisible());

        // The records as ktw5093-check writes them: the answer, its verdict, the time taken.
        QFile file(station.Csv());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        const QStringList header = lines[0].split(',');
        for (const QString& line : lines.mid(1)) {
            const QStringList record = line.split(',');
            const bool first = record.contains("SN-1");
            QCOMPARE(record.value(header.indexOf("ask:DO2 lamp")), QString(first ? "no" : "yes"));
            QCOMPARE(record.value(header.indexOf("ask:DO2 lamp:verdict")),
                     QString(first ? "FAIL" : "PASS"));
            QCOMPARE(record.value(header.indexOf("ask:cable")), QString("done"));
            QVERIFY(record.value(header.indexOf("ask:cable:ms")).toDouble() > 0.0);
            QCOMPARE(record.value(header.indexOf("operator")), QString("E1042"));
        }
    }

    // A scanner's Enter after its characters is not the operator's yes.
    void aScansEnterIsNoAnswer() {
        SocketModules modules({{"--still"}});
        Sockets station(modules, AskPlan());
        station.Scan(0, "SN-1");
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "cable"), kRunTimeoutMs);
        QTest::keyClicks(station.Ask(0), "SN-2");
        QTest::keyClick(station.Ask(0), Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(station.Asking(0, "cable"));
        QTest::qWait(400);
        QTest::keyClick(station.Ask(0), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "DO2 lamp"), kRunTimeoutMs);
        QTest::mouseClick(station.Ask(0)->YesButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(station.window->CurrentState(0), State::Pass, kRunTimeoutMs);
    }

    void stopOrCloseWhileAsked_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("停止") << false;
        QTest::newRow("closing the window") << true;
    }

    void stopOrCloseWhileAsked() {
        QFETCH(bool, close);
        SocketModules modules({{"--still"}});
        Sockets station(modules, AskPlan());
        StationWindow& window = *station.window;
        station.Scan(0, "SN-1");
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "cable"), kRunTimeoutMs);
        QTest::mouseClick(station.Ask(0)->DoneButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "DO2 lamp"), kRunTimeoutMs);
        QCOMPARE(modules[0].Relays(), (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
        if (close) {
            window.close();
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kRunTimeoutMs);
        } else {
            QTest::mouseClick(window.StopButton(0), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(window.CurrentState(0), State::Stopped, kRunTimeoutMs);
            QVERIFY(!station.Ask(0)->Asking());
        }
        QVERIFY(!window.Running());
        QCOMPARE(modules[0].Relays(), (std::array<std::uint16_t, 4>{}));
    }

    void aTimeLimitThatRunsOutFails() {
        SocketModules modules({{"--still"}});
        Sockets station(modules, AskPlan(1));
        station.Scan(0, "SN-1");
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "cable"), kRunTimeoutMs);
        QTest::mouseClick(station.Ask(0)->DoneButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(station.Asking(0, "DO2 lamp"), kRunTimeoutMs);
        QVERIFY(station.Ask(0)->findChild<QLabel*>()->text().contains("剩余"));
        QTRY_COMPARE_WITH_TIMEOUT(station.window->CurrentState(0), State::Fail, kRunTimeoutMs);
        QCOMPARE(station.StepResult(0, "DO2 lamp"), QString("FAIL"));
        // A late click answers nothing (and nothing after it).
        QTest::mouseClick(station.Ask(0)->YesButton(), Qt::LeftButton);
        QCOMPARE(station.window->CurrentState(0), State::Fail);
    }

    // Mended: a relay left on by a killed check went out on again; now the pane says it was
    // found on, and the module leaves with it off.
    void aRelayFoundOnIsSaidAndSwitchedOff() {
        SocketModules modules({{"--still", "--do", "3=1"}});
        Sockets station(modules, {});
        station.Scan(0, "SN-1");
        QTRY_COMPARE_WITH_TIMEOUT(station.window->CurrentState(0), State::Pass, kRunTimeoutMs);
        QVERIFY2(station.window->Detail(0)->text().contains("开始时继电器 DO3 为开，已关闭"),
                 qPrintable(station.window->Detail(0)->text()));
        QCOMPARE(modules[0].Relays(), (std::array<std::uint16_t, 4>{}));
    }
};

QTEST_MAIN(StationAskTest)

#include "tst_stationasks.moc"
