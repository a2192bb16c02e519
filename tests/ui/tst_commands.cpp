// The operator's commands and the timers, with the test playing the module on a pty.
#include "errorboxcloser.h"
#include "windowfixture.h"

#include "link/serialcomm.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/integertext.h"
#include "tests/protocol/replybuilder.h"
#include "ui/errorbox.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/switchrocker.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

using rtu::RelayState;

namespace {

constexpr auto kAutoReadWait = std::chrono::milliseconds(3000);
// A couple of 500 ms ticks of the automatic reading, on a loaded machine.
constexpr int kTicksWaitMs = 10000;
// A read-all request and its reply on the wire at 9600 baud, rounded up.
constexpr auto kExchangeAt9600 = std::chrono::milliseconds(100);

int Count(const rtu::ByteString& haystack, const rtu::ByteString& needle) {
    int count = 0;
    for (auto at = haystack.find(needle); at != rtu::ByteString::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

QString SentLineEnd(const rtu::ByteString& frame) {
    return QStringLiteral(" 发送：") + QString::fromStdString(rtu::StrToHexText(frame));
}

// The platform backend on the pty, whose reads and writes fail on demand with an error that is
// not a lost device, as a driver fault reports it on every transfer.
class FailingTransfers : public rtu::SerialBackend {
public:
    explicit FailingTransfers(const bool& fail) : m_fail(fail) {}
    bool Open(const std::string& deviceName) override { return m_port->Open(deviceName); }
    void Apply(const rtu::LineSettings& settings) override { m_port->Apply(settings); }
    void Close() override { m_port->Close(); }
    bool IsOpen() const override { return m_port->IsOpen(); }
    bool Write(const rtu::ByteString& bytes, std::chrono::milliseconds timeout) override {
        if (m_fail) {
            throw rtu::EDeviceError(std::string(kFault) + " (write)");
        }
        return m_port->Write(bytes, timeout);
    }
    rtu::ByteString ReadQueued() override {
        if (m_fail) {
            throw rtu::EDeviceError(std::string(kFault) + " (read)");
        }
        return m_port->ReadQueued();
    }

private:
    static constexpr const char* kFault =
        "Win32 error 31: A device attached to the system is not functioning.";
    const bool& m_fail;
    std::unique_ptr<rtu::SerialBackend> m_port = rtu::MakePlatformSerialBackend();
};

// The most error boxes open at once while it lives.
class OpenBoxCounter : public QObject {
public:
    OpenBoxCounter() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            int open = 0;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                open += qobject_cast<QMessageBox*>(window) && window->isVisible() ? 1 : 0;
            }
            most = std::max(most, open);
        });
        m_timer.start(std::chrono::milliseconds(20));
    }
    int most = 0;

private:
    QTimer m_timer;
};

} // namespace

Q_DECLARE_METATYPE(rtu::ByteString)

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void openSendsLocalModeFrame();
    void commandFramesAfterOpen_data();
    void commandFramesAfterOpen();
    void relayAfterDataCentreSend();
    void addressText_data();
    void addressText();
    void addressLowByteInFrames_data();
    void addressLowByteInFrames();
    void closedPortShowsErrorBoxLogsNothing_data();
    void closedPortShowsErrorBoxLogsNothing();
    void ticksGoOnWhileErrorBoxIsOpen();
    void repeatedTickErrorShowsOneBoxAtATime();
    void reportWaitsForOpenErrorBox();
    void autoReadOnClosedPortIsSilent();
    void autoReadOnOpenPortSendsOnePerTick();
    void replyTurnsSwitchWithoutCommand();
    void operatorFlipSendsRelayCommand();
    void closeDuringModeSwitchPause();
};

void TestCommands::openSendsLocalModeFrame() {
    WindowFixture f;
    QVERIFY(f.Open());
    QCOMPARE(f.window->StatusPanelText(1), QString::fromStdString(f.line.SlavePath()) +
                                               QStringLiteral("打开成功,BaudRate=9600,参数=8N1"));
    QCOMPARE(f.window->LinkMode(), 0);
    QCOMPARE(f.line.ReceiveQueued(), rtu::LocalModeFrame());
    QCOMPARE(f.LogLines().size(), 1);
    QVERIFY(f.LogLines().last().endsWith(SentLineEnd(rtu::LocalModeFrame())));
}

void TestCommands::commandFramesAfterOpen_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<rtu::ByteString>("frame");
    QTest::newRow("BitBtn1 read") << "BitBtn1" << rtu::ReadAllRequest(1);
    const char* buttons[] = {"Button3", "Button4", "Button5", "Button6",
                             "Button7", "Button8", "Button9", "Button10"};
    for (int i = 0; i < 8; ++i) {
        const int relay = i / 2 + 1;
        const RelayState state = i % 2 == 0 ? RelayState::On : RelayState::Off;
        QTest::newRow(buttons[i]) << buttons[i] << rtu::RelayCommand(1, relay, state);
    }
}

// After a successful open the link is in local mode: each command sends its own frame only.
void TestCommands::commandFramesAfterOpen() {
    QFETCH(QString, button);
    QFETCH(rtu::ByteString, frame);
    WindowFixture f;
    QVERIFY(f.Open());
    f.line.ReceiveQueued();
    f.Click(qPrintable(button));
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(frame));
    QVERIFY(f.LogLines().last().endsWith(SentLineEnd(frame)));
    QCOMPARE(f.window->LinkMode(), 0);
}

void TestCommands::relayAfterDataCentreSend() {
    WindowFixture f;
    QVERIFY(f.Open());
    f.line.ReceiveQueued();
    f.window->Edit2->setText(QStringLiteral("abc"));
    f.window->Button11Click();
    QCOMPARE(f.window->LinkMode(), 1);
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(rtu::DataCenterModeFrame() + "abc"));
    f.window->Button11Click(); // already in data-centre mode: the text alone
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(rtu::ByteString("abc")));
    f.Click("Button3");
    QCOMPARE(f.window->LinkMode(), 0);
    QCOMPARE(ToHex(f.line.ReceiveQueued()),
             ToHex(rtu::LocalModeFrame() + rtu::RelayCommand(1, 1, RelayState::On)));
}

void TestCommands::addressText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address"); // -999: does not convert, the address stays 1
    constexpr int kUnchanged = -999;
    QTest::newRow("12") << "12" << 12;
    QTest::newRow("leading blank") << " 12" << 12;
    QTest::newRow("trailing blank") << "12 " << kUnchanged;
    QTest::newRow("letter among digits") << "1a" << kUnchanged;
    QTest::newRow("empty") << "" << kUnchanged;
    QTest::newRow("dollar hex") << "$FF" << 255;
    QTest::newRow("0x hex") << "0x1F" << 31;
    QTest::newRow("X hex") << "X1f" << 31;
    QTest::newRow("minus") << "-1" << -1;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("sign before hex") << "-$1" << kUnchanged;
    QTest::newRow("above int32") << "2147483648" << kUnchanged;
    QTest::newRow("lowest int32") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("hex pattern") << "$FFFFFFFF" << -1;
    QTest::newRow("hex above 32 bits") << "$100000000" << kUnchanged;
    QTest::newRow("prefix alone") << "0x" << kUnchanged;
    QTest::newRow("300") << "300" << 300;
    QTest::newRow("256") << "256" << 256;
}

void TestCommands::addressText() {
    QFETCH(QString, text);
    QFETCH(int, address);
    const bool converts = address != -999;
    const std::optional<std::int32_t> converted = rtu::TextToInt32(text.toStdString());
    QCOMPARE(converted.has_value(), converts);
    if (converts) {
        QCOMPARE(*converted, address);
    }

    WindowFixture f;
    ErrorBoxCloser boxes;
    f.window->edmodaddr->setText(text);
    QCOMPARE(f.window->SlaveAddress(), 1); // nothing changes before "确定"
    f.Click("Button2");
    QCOMPARE(f.window->SlaveAddress(), converts ? address : 1);
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(f.LogLines().isEmpty());
}

void TestCommands::addressLowByteInFrames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("addressByte");
    QTest::newRow("300") << "300" << 44;
    QTest::newRow("256") << "256" << 0;
    QTest::newRow("-1") << "-1" << 255;
}

void TestCommands::addressLowByteInFrames() {
    QFETCH(QString, text);
    QFETCH(int, addressByte);
    WindowFixture f;
    QVERIFY(f.Open());
    f.line.ReceiveQueued();
    f.window->edmodaddr->setText(text);
    f.Click("Button2");
    f.Click("BitBtn1");
    f.Click("Button5");
    const rtu::ByteString sent = f.line.ReceiveQueued();
    QCOMPARE(ToHex(sent), ToHex(rtu::ReadAllRequest(addressByte) +
                                rtu::RelayCommand(addressByte, 2, RelayState::On)));
}

void TestCommands::closedPortShowsErrorBoxLogsNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("linkModeAfter");
    QTest::newRow("read") << "BitBtn1" << -1;
    QTest::newRow("relay") << "Button3" << 0; // the mode is set before its frame fails
}

void TestCommands::closedPortShowsErrorBoxLogsNothing() {
    QFETCH(QString, button);
    QFETCH(int, linkModeAfter);
    WindowFixture f;
    ErrorBoxCloser boxes;
    f.Click(qPrintable(button));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Device not opened.")});
    QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
    QVERIFY(f.LogLines().isEmpty());
    QCOMPARE(f.window->LinkMode(), linkModeAfter);
    // The program goes on: the next command runs and fails the same way.
    f.Click(qPrintable(button));
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY(f.window->Timer1->isActive() && f.window->Timer2->isActive());
}

void TestCommands::ticksGoOnWhileErrorBoxIsOpen() {
    WindowFixture f;
    ErrorBoxCloser boxes(std::chrono::milliseconds(700));
    QSignalSpy polls(f.window->Timer1, &QTimer::timeout);
    QSignalSpy autoReads(f.window->Timer2, &QTimer::timeout);
    f.Click("BitBtn1");
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(polls.count() >= 2, qPrintable(QString::number(polls.count())));
    QVERIFY2(autoReads.count() >= 1, qPrintable(QString::number(autoReads.count())));
}

// Mended: with a device fault that is not a lost device, every receive tick and every automatic
// read fails; the auto-read tick opened its error box inside the one of the receive tick.
void TestCommands::repeatedTickErrorShowsOneBoxAtATime() {
    bool fail = false;
    WindowFixture f(std::make_unique<FailingTransfers>(fail));
    QVERIFY(f.Open());
    f.window->CheckBox3->setChecked(true);
    OpenBoxCounter counter;
    ErrorBoxCloser boxes(std::chrono::milliseconds(1000)); // two auto-read ticks and more
    QSignalSpy autoReads(f.window->Timer2, &QTimer::timeout);
    fail = true;
    // The fault clears by itself, from inside whatever boxes are open then.
    QTimer::singleShot(std::chrono::milliseconds(5000), f.window.get(), [&fail] { fail = false; });
    // Once the first box is closed, the error shows again.
    QTRY_VERIFY_WITH_TIMEOUT(boxes.texts.size() >= 2 && !fail, 20000);
    QVERIFY2(autoReads.count() >= 2, qPrintable(QString::number(autoReads.count())));
    QCOMPARE(counter.most, 1);
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("error 31")), qPrintable(boxes.texts[0]));
    QVERIFY(f.window->Timer1->isActive() && f.window->Timer2->isActive());
}

// A report that must not be lost (a failed write of the log file) waits while another error box
// is open, and shows once it is closed.
void TestCommands::reportWaitsForOpenErrorBox() {
    WindowFixture f;
    OpenBoxCounter counter;
    ErrorBoxCloser boxes(std::chrono::milliseconds(500));
    QTimer::singleShot(100, f.window.get(),
                       [&] { ShowErrorBoxWhenFree(f.window.get(), QStringLiteral("later")); });
    f.Click("BitBtn1"); // "Device not opened." stays open for half a second
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts,
                              (QStringList{QStringLiteral("Device not opened."), "later"}), 5000);
    QCOMPARE(counter.most, 1);
}

void TestCommands::autoReadOnClosedPortIsSilent() {
    WindowFixture f;
    ErrorBoxCloser boxes;
    QSignalSpy ticks(f.window->Timer2, &QTimer::timeout);
    f.window->CheckBox3->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, kTicksWaitMs);
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(f.LogLines().isEmpty());
}

void TestCommands::autoReadOnOpenPortSendsOnePerTick() {
    WindowFixture f;
    QVERIFY(f.Open());
    f.line.ReceiveQueued();
    f.window->Timer2Timer();
    QVERIFY(f.line.ReceiveQueued().empty()); // not ticked
    f.window->CheckBox3->setChecked(true);
    f.window->Timer2Timer();
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(rtu::ReadAllRequest(1)));
    // Ticks come at least the exchange apart (71 ms at 9600 baud); a sleep runs no timer.
    std::this_thread::sleep_for(kExchangeAt9600);
    f.window->Timer2Timer();
    std::this_thread::sleep_for(kExchangeAt9600);
    f.window->Timer2Timer();
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(rtu::ReadAllRequest(1) + rtu::ReadAllRequest(1)));

    // And the running timer does it by itself.
    rtu::ByteString sent;
    QTRY_VERIFY_WITH_TIMEOUT(
        (sent += f.line.ReceiveQueued(), Count(sent, rtu::ReadAllRequest(1)) >= 2),
        kAutoReadWait.count());
    QCOMPARE(static_cast<std::size_t>(Count(sent, rtu::ReadAllRequest(1))) *
                 rtu::ReadAllRequest(1).size(),
             sent.size());
}

// A switch turned by a reply only shows the reported state (mended: a stale reply would
// otherwise send a command that undoes the operator's).
void TestCommands::replyTurnsSwitchWithoutCommand() {
    WindowFixture f;
    QVERIFY(f.Open());
    f.line.ReceiveQueued();
    ReplyBuilder reply;
    reply.outputs = {0, 1, 0, 0};
    f.line.Send(reply.Build());
    f.window->Timer1Timer();
    QVERIFY(f.window->TabSheet1->Rocker(2)->Active());
    QVERIFY(!f.window->TabSheet1->Rocker(1)->Active());
    QCOMPARE(f.window->ListView1->item(16, 1)->text(), QString("01 "));
    QVERIFY(f.line.ReceiveQueued().empty());
}

void TestCommands::operatorFlipSendsRelayCommand() {
    WindowFixture f;
    QVERIFY(f.Open());
    f.line.ReceiveQueued();
    f.window->PageControl1->setCurrentIndex(0);
    SwitchRocker* rocker = f.window->TabSheet1->Rocker(3);
    QTest::mouseClick(rocker, Qt::LeftButton, {}, rocker->rect().center());
    QVERIFY(rocker->Active());
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(rtu::RelayCommand(1, 3, RelayState::On)));
    QTest::mouseClick(rocker, Qt::LeftButton, {}, rocker->rect().center());
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(rtu::RelayCommand(1, 3, RelayState::Off)));
}

// Closing inside the pause of a mode switch: the command finishes, nothing crashes, and the
// port is free once the window is gone.
void TestCommands::closeDuringModeSwitchPause() {
    WindowFixture f;
    bool closedInPause = false;
    QTimer::singleShot(50, f.window.get(), [&] {
        closedInPause = f.window->LinkMode() == 0 && f.LogLines().size() == 1;
        f.window->close();
    });
    QVERIFY(f.Open());
    QVERIFY(closedInPause);
    QVERIFY(!f.window->isVisible());
    QCOMPARE(f.line.ReceiveQueued(), rtu::LocalModeFrame());

    rtu::SerialComm other;
    other.DeviceName = f.line.SlavePath();
    other.Open();
    QVERIFY(!other.Connected()); // still held by the window
    f.window.reset();
    other.Open();
    QVERIFY(other.Connected());
}

int RunCommandTests(int argc, char** argv) {
    TestCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commands.moc"
