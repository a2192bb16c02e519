/*
 * Runs the real window against a pseudo-terminal whose far end the test plays, and checks both
 * directions: what a status reply puts on gauges, labels, lamps and switches, and which bytes an
 * operator's action sends back. WindowOnPty does the set-up; each test makes sure it is Ready,
 * feeds replies through Reply, then reads the instruments or the bytes queued at the module.
 * Reading those bytes removes them, so earlier traffic has to be drained before a comparison. A
 * reply may turn a switch, but must not cause a relay command by doing so.
 */
#include "ptymodule.h"
#include "tests/protocol/replybuilder.h"

#include "link/serialcomm.h"
#include "protocol/frames.h"
#include "ui/instruments/angulargauge.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/ledround.h"
#include "ui/instruments/switchrocker.h"
#include "ui/rtutest.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <limits>
#include <memory>

namespace {

constexpr int kValueColumn = 1; // "数据"
constexpr int kAin0Row = 1;

QByteArray Hex(const rtu::ByteString& bytes) {
    return ToHex(bytes);
}

// The window with its port open on a pseudo-terminal whose other end the test plays.
struct WindowOnPty {
    // Declared before window and so destroyed after it: the window goes while the terminal pair
    // still exists.
    PtyModule module;
    std::unique_ptr<TfrmRTUTest> window;

    // Without a pseudo-terminal the window stays null and Ready() is false, so a test must check
    // Ready() before it uses Panel() or Reply(), which dereference window.
    WindowOnPty() {
        if (!module.IsValid()) {
            return;
        }
        window = std::make_unique<TfrmRTUTest>(rtu::MakePlatformSerialBackend());
        window->show();
        window->Edit1->setText(QString::fromStdString(module.SlavePath()));
        window->Button1Click(); // opens, then brings the module into local mode
        // Throws away the bytes sent while opening, so that a test sees just what its own steps
        // cause.
        module.ReceiveQueued();
    }

    bool Ready() const { return window && window->LinkMode() == 0; }
    InstrumentPanel& Panel() const { return *window->TabSheet1; }

    // The module's reply arrives and the receive poll takes it in.
    void Reply(const rtu::ByteString& reply) {
        module.Send(reply);
        // Calling the timer handler directly takes the reply in now, without waiting for the
        // timer. The bytes must be sent first or the poll finds none.
        window->Timer1Timer();
    }

    // The data-centre send leaves the module's link in data-centre mode.
    void LeaveLocalMode() {
        window->Button11Click();
        module.ReceiveQueued();
    }
};

ReplyBuilder WithAin0(float value) {
    ReplyBuilder reply;
    reply.analog[0] = value;
    return reply;
}

void FlipByMouse(SwitchRocker* rocker) {
    QTest::mouseClick(rocker, Qt::LeftButton, {}, rocker->rect().center());
}

// Delivered at once, with no event processing in between, like a key the operator hits.
void FlipBySpace(SwitchRocker* rocker) {
    rocker->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(rocker, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(rocker, &release);
}

} // namespace

class PanelTest : public QObject {
    Q_OBJECT
private slots:
    void workedReplyDrivesEveryInstrument();
    void analogValueOnGauge1_data();
    void analogValueOnGauge1();
    void rangeSelector_data();
    void rangeSelector();
    void operatorFlipSendsItsRelayCommand_data();
    void operatorFlipSendsItsRelayCommand();
    void replyTurningSwitchesSendsNothing_data();
    void replyTurningSwitchesSendsNothing();
    void staleReplyAfterFlipSendsNoOppositeCommand_data();
    void staleReplyAfterFlipSendsNoOppositeCommand();
};

void PanelTest::workedReplyDrivesEveryInstrument() {
    WindowOnPty fixture;
    QVERIFY(fixture.Ready());
    fixture.Reply(WorkedReply());

    InstrumentPanel& panel = fixture.Panel();
    // 0.1f widened to double is about 0.1000000015, which QCOMPARE tells apart from 0.1, so the
    // expected value is widened the same way.
    const double positions[] = {1.0, 12.5, static_cast<double>(0.1f), 4.0625, 0.125, 0, 0, 0};
    // Two decimals, exact halves away from zero: 0.125 gives 0.13, while 4.0625 lies below the
    // half and gives 4.06.
    const char* labels[] = {"1.00", "12.50", "0.10", "4.06", "0.13", "0.00", "0.00", "0.00"};
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(panel.Gauge(k)->Position(), positions[k - 1]);
        QCOMPARE(panel.ValueLabel(k)->text(), QString(labels[k - 1]));
    }
    // The reply's input registers are 0001, 0000, 0100 and 0002; of these just 0001 leaves its
    // lamp dark. The output registers 1, 0, 0, 1 turn switches 1 and 4 on.
    const bool leds[] = {false, true, true, true};
    const bool rockers[] = {true, false, false, true};
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(panel.Led(i)->Active(), leds[i - 1]);
        QCOMPARE(panel.Rocker(i)->Active(), rockers[i - 1]);
    }
    // Switches 1 and 4 only show what the module reports; the relays already are so.
    QCOMPARE(Hex(fixture.module.ReceiveQueued()), QByteArray());
}

// The first reply puts the gauge at before, so a row starting at 7 tells a pointer moved to 0 from
// one that was not touched. The gauge and its label show the value clamped to 0..20, the table
// cell the value as received.
void PanelTest::analogValueOnGauge1_data() {
    QTest::addColumn<float>("before");
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("position");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("cell");

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("23.5 stands at the right end") << 0.0f << 23.5f << 20.0 << "20.00"
                                                  << "23.500";
    QTest::newRow("negative stands at the left end") << 7.0f << -1.5f << 0.0 << "0.00"
                                                     << "-1.500";
    QTest::newRow("inside the range") << 0.0f << 12.5f << 12.5 << "12.50"
                                      << "12.500";
    QTest::newRow("+INF") << 0.0f << inf << 20.0 << "20.00"
                          << "  INF";
    QTest::newRow("-INF") << 7.0f << -inf << 0.0 << "0.00"
                          << " -INF";
    // NaN has no place on the scale: pointer and label keep the 7 of the reply before, and only
    // the cell shows it.
    QTest::newRow("NaN leaves the gauge") << 7.0f << nan << 7.0 << "7.00"
                                          << "  NAN";
}

void PanelTest::analogValueOnGauge1() {
    QFETCH(float, before);
    QFETCH(float, value);
    QFETCH(double, position);
    QFETCH(QString, label);
    QFETCH(QString, cell);

    WindowOnPty fixture;
    QVERIFY(fixture.Ready());
    fixture.Reply(WithAin0(before).Build());
    fixture.Reply(WithAin0(value).Build());

    QCOMPARE(fixture.Panel().Gauge(1)->Position(), position);
    QCOMPARE(fixture.Panel().ValueLabel(1)->text(), label);
    QCOMPARE(fixture.window->ListView1->item(kAin0Row, kValueColumn)->text(), cell);
}

void PanelTest::rangeSelector_data() {
    QTest::addColumn<QStringList>("steps"); // "reply V" or "select N" or "type TEXT"
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("position");
    QTest::addColumn<QString>("label");

    // Choosing a range clamps the pointer at once, 12 to 5, but the label is rewritten only when a
    // reply arrives.
    QTest::newRow("12, then 0-5V: pointer at once, label at the next reply")
        << QStringList{"reply 12", "select 1"} << 5.0 << 5.0 << "12.00";
    QTest::newRow("12, 0-5V, next reply 12")
        << QStringList{"reply 12", "select 1", "reply 12"} << 5.0 << 5.0 << "5.00";
    QTest::newRow("12, 0-5V, next reply 3")
        << QStringList{"reply 12", "select 1", "reply 3"} << 5.0 << 3.0 << "3.00";
    // The clamp is lasting: widening the range again does not bring 12 back.
    QTest::newRow("12, 0-5V, 0-20mA again: pointer stays at 5")
        << QStringList{"reply 12", "select 1", "select 0"} << 20.0 << 5.0 << "12.00";
    QTest::newRow("0-20mA first changes nothing")
        << QStringList{"reply 12", "select 0"} << 20.0 << 12.0 << "12.00";
    QTest::newRow("0-20V first changes nothing")
        << QStringList{"reply 12", "select 3"} << 20.0 << 12.0 << "12.00";
    QTest::newRow("0-10V") << QStringList{"reply 12", "select 2"} << 10.0 << 10.0 << "12.00";
    QTest::newRow("typed text selects nothing")
        << QStringList{"reply 12", "type 0-7V"} << 20.0 << 12.0 << "12.00";
}

void PanelTest::rangeSelector() {
    QFETCH(QStringList, steps);
    QFETCH(double, max);
    QFETCH(double, position);
    QFETCH(QString, label);

    WindowOnPty fixture;
    QVERIFY(fixture.Ready());
    QComboBox* selector = fixture.window->ComboBox2;
    // The box starts with a text but no selected entry, so choosing entry 0 is a real index change
    // and must still alter nothing.
    QCOMPARE(selector->currentIndex(), -1);
    QCOMPARE(selector->currentText(), QString("0-20mA"));
    for (const QString& step : steps) {
        const QString argument = step.section(' ', 1);
        if (step.startsWith("reply")) {
            fixture.Reply(WithAin0(argument.toFloat()).Build());
        } else if (step.startsWith("select")) {
            selector->setCurrentIndex(argument.toInt());
        } else {
            // Emptied first, since keyClicks adds to the text already there.
            selector->lineEdit()->clear();
            QTest::keyClicks(selector->lineEdit(), argument);
            QCOMPARE(selector->currentIndex(), -1);
        }
    }
    // The range is common to all eight gauges, though only the first gets a value other than zero.
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(fixture.Panel().Gauge(k)->PositionMin(), 0.0);
        QCOMPARE(fixture.Panel().Gauge(k)->PositionMax(), max);
    }
    QCOMPARE(fixture.Panel().Gauge(1)->Position(), position);
    QCOMPARE(fixture.Panel().ValueLabel(1)->text(), label);
}

void PanelTest::operatorFlipSendsItsRelayCommand_data() {
    QTest::addColumn<int>("rocker");
    QTest::addColumn<bool>("startsOn"); // set by a reply first
    QTest::addColumn<bool>("bySpace");
    QTest::addColumn<bool>("localMode");

    QTest::newRow("switch 1 on by mouse") << 1 << false << false << true;
    QTest::newRow("switch 2 off by mouse") << 2 << true << false << true;
    QTest::newRow("switch 3 on by Space") << 3 << false << true << true;
    QTest::newRow("switch 4 off by Space") << 4 << true << true << true;
    QTest::newRow("switch 1 on, data-centre mode") << 1 << false << false << false;
    QTest::newRow("switch 4 off, data-centre mode") << 4 << true << true << false;
}

void PanelTest::operatorFlipSendsItsRelayCommand() {
    QFETCH(int, rocker);
    QFETCH(bool, startsOn);
    QFETCH(bool, bySpace);
    QFETCH(bool, localMode);

    WindowOnPty fixture;
    QVERIFY(fixture.Ready());
    // outputs counts from 0 and the switches from 1. The reply brings the switch on without a
    // click, so the later flip is the only operator action.
    if (startsOn) {
        ReplyBuilder reply;
        reply.outputs[rocker - 1] = 1;
        fixture.Reply(reply.Build());
    }
    if (!localMode) {
        fixture.LeaveLocalMode();
    }
    QCOMPARE(Hex(fixture.module.ReceiveQueued()), QByteArray());

    SwitchRocker* flipped = fixture.Panel().Rocker(rocker);
    QCOMPARE(flipped->Active(), startsOn);
    if (bySpace) {
        FlipBySpace(flipped);
    } else {
        FlipByMouse(flipped);
    }
    QCOMPARE(flipped->Active(), !startsOn);

    const rtu::ByteString command =
        rtu::RelayCommand(1, rocker, startsOn ? rtu::RelayState::Off : rtu::RelayState::On);
    // From data-centre mode the local-mode frame has to go out ahead of the relay command; either
    // way the link ends in local mode.
    const rtu::ByteString expected = localMode ? command : rtu::LocalModeFrame() + command;
    QCOMPARE(Hex(fixture.module.ReceiveQueued()), Hex(expected));
    QCOMPARE(fixture.window->LinkMode(), 0);
}

void PanelTest::replyTurningSwitchesSendsNothing_data() {
    // Four values make one reply, so a row of eight is two replies in turn; shown is the state
    // after the last.
    QTest::addColumn<QList<int>>("outputs"); // DO1..DO4 register values of one reply each
    QTest::addColumn<QList<bool>>("shown");

    QTest::newRow("relay 2 on") << QList<int>{0, 1, 0, 0} << QList<bool>{false, true, false, false};
    QTest::newRow("all on, then all off")
        << QList<int>{1, 1, 1, 1, 0, 0, 0, 0} << QList<bool>{false, false, false, false};
    QTest::newRow("two identical replies")
        << QList<int>{1, 0, 0, 1, 1, 0, 0, 1} << QList<bool>{true, false, false, true};
    // Starts from all on, so that the second reply has to turn the switches off: 2 does not count
    // as on although it is not zero.
    QTest::newRow("register 00 02 is off")
        << QList<int>{1, 1, 1, 1, 2, 2, 2, 2} << QList<bool>{false, false, false, false};
}

void PanelTest::replyTurningSwitchesSendsNothing() {
    QFETCH(QList<int>, outputs);
    QFETCH(QList<bool>, shown);

    WindowOnPty fixture;
    QVERIFY(fixture.Ready());
    for (qsizetype first = 0; first < outputs.size(); first += 4) {
        ReplyBuilder reply;
        for (int i = 0; i < 4; ++i) {
            reply.outputs[i] = static_cast<std::uint16_t>(outputs[first + i]);
        }
        fixture.Reply(reply.Build());
        // Checked after each reply, so a failure shows at the reply that caused the sending.
        QCOMPARE(Hex(fixture.module.ReceiveQueued()), QByteArray());
    }
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(fixture.Panel().Rocker(i)->Active(), shown[i - 1]);
    }
}

void PanelTest::staleReplyAfterFlipSendsNoOppositeCommand_data() {
    QTest::addColumn<bool>("duringModeSwitch");

    // The stale reply is taken in after the command has gone out.
    QTest::newRow("reply after the command") << false;
    // The stale reply is already waiting and is taken in by the receive poll that runs inside
    // the command's mode-switch pause.
    QTest::newRow("reply inside the mode switch") << true;
}

// The operator turns relay 3 on while a reply that still reports it off is taken in. The switch
// falls back to off, and that fall must not go out as an Off command, which would undo what the
// operator asked for.
void PanelTest::staleReplyAfterFlipSendsNoOppositeCommand() {
    QFETCH(bool, duringModeSwitch);

    WindowOnPty fixture;
    QVERIFY(fixture.Ready());
    const rtu::ByteString stale = ReplyBuilder{}.Build(); // relay 3 still off
    if (duringModeSwitch) {
        // The pause outlasts the poll interval, so a poll inside it takes this reply in.
        fixture.LeaveLocalMode();
        // Queued before the key press with no event loop run in between, so the poll that takes it
        // in is the one inside the pause.
        fixture.module.Send(stale);
    }
    SwitchRocker* rocker3 = fixture.Panel().Rocker(3);
    FlipBySpace(rocker3);
    // In the other case the reply was taken in before FlipBySpace returned, so the switch is
    // already off again and cannot be seen on here.
    if (!duringModeSwitch) {
        QCOMPARE(rocker3->Active(), true);
        fixture.Reply(stale);
    }

    // The switch shows what the module reported, and only the operator's command went out.
    QCOMPARE(rocker3->Active(), false);
    const rtu::ByteString on = rtu::RelayCommand(1, 3, rtu::RelayState::On);
    const rtu::ByteString expected = duringModeSwitch ? rtu::LocalModeFrame() + on : on;
    QCOMPARE(Hex(fixture.module.ReceiveQueued()), Hex(expected));
}

QTEST_MAIN(PanelTest)
#include "tst_panel.moc"
