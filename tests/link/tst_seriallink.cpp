// The send path, link mode, open button and receive poll over a real pseudo-terminal pair, the
// test playing the module.
#include "tst_seriallink.h"

#include "link/linepacing.h"
#include "link/portsettings.h"
#include "link/serialcomm.h"
#include "link/seriallink.h"
#include "link/wiretime.h"
#include "linkdoubles.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/modbuscrc.h"
#include "protocol/statusreply.h"
#include "ptymodule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace rtu;
using namespace std::chrono_literals;

namespace {

constexpr auto kTickInterval = 200ms;
// A loaded machine may be this late on top of a tick's own bound.
constexpr auto kTickSlack = 1000ms;
// How long a talkative line is polled, and how much the process may grow meanwhile (unbounded
// collection grows by tens of megabytes a second there).
constexpr auto kTalkativeRun = 3000ms;
constexpr long kFlatMemoryBytes = 16L << 20;
const std::string kLocalFrameHex = "AA 55 00 05 E0 50 00 01 35 ";
const std::string kDataCentreFrameHex = "AA 55 00 05 E0 50 01 01 36 ";

ByteString FromHex(const std::string& hex) {
    ByteString bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// A 53-byte status reply with a good CRC.
ByteString StatusReplyBlock() {
    const ByteString body = FromHex("01 03 30 3F 80 00 00 41 48 00 00 3D CC CC CD 40 82 00 00 3E "
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 01 "
                                    "00 00 02 00 01 00 00 00 00 00 01 ");
    return body + ModbusCRC(body);
}

std::string DeviceErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDeviceError& error) {
        return error.what();
    }
    return {};
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

int GoodDecodes(const RecordingTargets& targets) {
    return int(std::count_if(targets.log.begin(), targets.log.end(),
                             [](const std::string& line) { return line.rfind("AI0=", 0) == 0; }));
}

int FailedChecks(const RecordingTargets& targets) {
    return int(std::count(targets.log.begin(), targets.log.end(), std::string(kCrcFailedLine)));
}

// One port, one link and the module at the other end.
struct Bench {
    PtyModule module;
    SerialComm port;
    RecordingHost host;
    SerialLink link{port, host};
    RecordingTargets targets;

    // Open as the open button does; the local-mode frame is taken off the line.
    void Open(const std::string& rate = "9600", const std::string& format = "8N1") {
        link.OpenPort(module.SlavePath(), rate, format);
        QVERIFY(port.Connected());
        QCOMPARE(StrToHexText(module.Receive(9)), kLocalFrameHex);
        host.log.clear();
        host.pendingEventRuns = 0;
    }
    // Open without the mode switch and its pause, for the receive poll.
    void OpenQuietly(const std::string& rate = "9600", const std::string& format = "8N1") {
        port.DeviceName = module.SlavePath();
        port.SetBaudRate(TBaudRate::brCustom);
        port.BaudValue = std::stoi(rate);
        ApplyCharacterFormatText(port.DataControl, format);
        port.Open();
        QVERIFY(port.Connected());
    }
};

} // namespace

void TestSerialLink::openPortStatus_data() {
    QTest::addColumn<QString>("name"); // "<slave>" and "<slave name>" stand for the pty
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("lineRate");
    QTest::newRow("full path, 19200 8E1") << "<slave>"
                                          << "19200"
                                          << "8E1" << true << 19200;
    QTest::newRow("name under /dev") << "<slave name>"
                                     << "76800"
                                     << "8N1" << true << 76800;
    QTest::newRow("rate text with blank") << "<slave>"
                                          << "115200 "
                                          << "8N1" << true << 9600;
    QTest::newRow("rate text 1000") << "<slave>"
                                    << "1000"
                                    << "7E1" << true << 9600;
    QTest::newRow("empty format") << "<slave>"
                                  << "9600"
                                  << "" << false << 0;
    QTest::newRow("empty port name") << ""
                                     << "9600"
                                     << "8N1" << false << 0;
    QTest::newRow("missing port") << "ttyNoSuchPort"
                                  << "9600"
                                  << "8N1" << false << 0;
}

void TestSerialLink::openPortStatus() {
    QFETCH(QString, name);
    QFETCH(QString, rate);
    QFETCH(QString, format);
    QFETCH(bool, opens);
    QFETCH(int, lineRate);
    Bench bench;
    const std::string portName = name == "<slave>"        ? bench.module.SlavePath()
                                 : name == "<slave name>" ? bench.module.SlaveName()
                                                          : name.toStdString();
    bench.link.OpenPort(portName, rate.toStdString(), format.toStdString());

    QCOMPARE(bench.port.Connected(), opens);
    if (opens) {
        QCOMPARE(bench.host.status, portName + "打开成功,BaudRate=" + rate.toStdString() +
                                        ",参数=" + format.toStdString());
        QCOMPARE(bench.module.LineRate(), lineRate);
        QCOMPARE(StrToHexText(bench.module.Receive(9)), kLocalFrameHex);
        QCOMPARE(bench.host.log, std::vector<std::string>{SentLine(kLocalFrameHex)});
        QCOMPARE(bench.link.LinkMode(), 0);
        QCOMPARE(bench.host.pendingEventRuns, 1);
    } else {
        QCOMPARE(bench.host.status, portName + "打开失败");
        QVERIFY(bench.host.log.empty());
        QCOMPARE(bench.link.LinkMode(), -1);
    }
}

void TestSerialLink::clickWhileOpenReopens() {
    Bench bench;
    bench.Open();
    bench.link.OpenPort(bench.module.SlavePath(), "4800", "8N1");
    QVERIFY(bench.port.Connected());
    QCOMPARE(bench.module.LineRate(), 4800);
    // LinkMode went back to -1, so the module is put into local mode again.
    QCOMPARE(StrToHexText(bench.module.Receive(9)), kLocalFrameHex);
    QCOMPARE(bench.link.LinkMode(), 0);
}

void TestSerialLink::failedClickLeavesPortClosed() {
    Bench bench;
    bench.Open();
    bench.link.OpenPort(bench.module.SlavePath(), "9600", "");
    QVERIFY(!bench.port.Connected());
    QCOMPARE(bench.link.LinkMode(), -1);
    QCOMPARE(bench.host.status, bench.module.SlavePath() + "打开失败");
    QVERIFY(bench.module.ReceiveQueued().empty());
}

void TestSerialLink::secondInstanceCannotOpen() {
    Bench first;
    first.Open();
    SerialComm port;
    RecordingHost host;
    SerialLink second(port, host);
    second.OpenPort(first.module.SlavePath(), "9600", "8N1");
    QVERIFY(!port.Connected());
    QCOMPARE(host.status, first.module.SlavePath() + "打开失败");
    QVERIFY(first.module.ReceiveQueued().empty());
}

void TestSerialLink::onlyATerminalOpens_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"regular file", "/dev/null", "zero", "directory", "FIFO", "socket"}) {
        QTest::newRow(kind) << kind;
    }
}

// Anything but a serial device is refused as a failed open, before a byte is read or written:
// before, /dev/zero "opened" (settings refused, port left open) and hung the next receive tick,
// and a regular file took the frames of the next send.
void TestSerialLink::onlyATerminalOpens() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("ttyKTW").toStdString();
    const QByteArray fileBytes("an earlier run's notes\n");
    int fifoReader = -1;
    int socketFd = -1;
    std::string name = path;
    if (kind == "regular file") {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
    } else if (kind == "/dev/null") {
        name = "/dev/null";
    } else if (kind == "zero") {
        name = "zero"; // a name under /dev
    } else if (kind == "directory") {
        name = dir.path().toStdString();
    } else if (kind == "FIFO") {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        fifoReader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fifoReader >= 0);
    } else {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(path.size() < sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    Bench bench;
    bench.link.OpenPort(name, "9600", "8N1");
    QVERIFY(!bench.port.Connected());
    QCOMPARE(bench.host.status, name + "打开失败");
    QCOMPARE(DeviceErrorOf([&] { bench.link.SendFrame(ReadAllRequest(1)); }),
             std::string(kDeviceNotOpened));
    bench.link.PollReceive(bench.targets);
    QVERIFY(bench.host.log.empty());

    if (kind == "regular file") {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileBytes);
    }
    if (fifoReader >= 0) {
        char byte = 0;
        QVERIFY(::read(fifoReader, &byte, 1) <= 0); // the local-mode frame never went in
        ::close(fifoReader);
    }
    if (socketFd >= 0) {
        ::close(socketFd);
    }
}

void TestSerialLink::sentLineFollowsTheWrite() {
    Bench bench;
    bench.OpenQuietly();
    bench.link.SendFrame(ReadAllRequest(1));
    QCOMPARE(StrToHexText(bench.module.Receive(8)), "01 03 00 00 00 18 45 C0 ");
    bench.link.SendFrame(ByteString()); // the data-centre text left empty
    QCOMPARE(bench.host.log,
             (std::vector<std::string>{SentLine("01 03 00 00 00 18 45 C0 "), SentLine("")}));
    QCOMPARE(bench.host.log.back(), std::string(kFixedStamp) + " 发送：");
    QVERIFY(bench.module.ReceiveQueued().empty());
}

void TestSerialLink::firstRelayAfterOpenSendsOnlyItsFrame() {
    Bench bench;
    bench.Open();
    bench.link.SwitchToLocalMode();
    bench.link.SendFrame(RelayCommand(1, 1, RelayState::On));
    QCOMPARE(StrToHexText(bench.module.Receive(11)), "01 10 00 14 00 01 02 00 01 64 84 ");
    QCOMPARE(bench.host.pendingEventRuns, 0);
    QCOMPARE(bench.host.log.size(), std::size_t(1));
}

void TestSerialLink::dataCentreThenRelay() {
    Bench bench;
    bench.Open();
    const auto start = std::chrono::steady_clock::now();
    bench.link.SwitchToDataCenterMode();
    QCOMPARE(bench.link.LinkMode(), 1);
    bench.link.SendFrame("hello");
    bench.link.SwitchToLocalMode();
    QCOMPARE(bench.link.LinkMode(), 0);
    bench.link.SendFrame(RelayCommand(1, 2, RelayState::Off));
    // Each switch frame is followed by the module's pause before the next frame goes out.
    QVERIFY(std::chrono::steady_clock::now() - start >= 2 * kModeSwitchPause);

    const std::string relayHex = "01 10 00 15 00 01 02 00 00 A4 95 ";
    QCOMPARE(StrToHexText(bench.module.Receive(9 + 5 + 9 + 11)),
             kDataCentreFrameHex + "68 65 6C 6C 6F " + kLocalFrameHex + relayHex);
    QCOMPARE(bench.host.log,
             (std::vector<std::string>{SentLine(kDataCentreFrameHex), SentLine("68 65 6C 6C 6F "),
                                       SentLine(kLocalFrameHex), SentLine(relayHex)}));
    QCOMPARE(bench.host.pendingEventRuns, 2);
}

void TestSerialLink::twoDataCentreSendsSwitchOnce() {
    Bench bench;
    bench.Open();
    for (const char* text : {"a", "b"}) {
        bench.link.SwitchToDataCenterMode();
        bench.link.SendFrame(text);
    }
    QCOMPARE(StrToHexText(bench.module.Receive(11)), kDataCentreFrameHex + "61 62 ");
    QCOMPARE(bench.host.pendingEventRuns, 1);
}

void TestSerialLink::closedPortSwitchAndSend() {
    Bench bench;
    const auto relayCommand = [&] {
        try {
            bench.link.SwitchToLocalMode();
            bench.link.SendFrame(RelayCommand(1, 3, RelayState::On));
        } catch (const EDeviceError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    const auto start = std::chrono::steady_clock::now();
    QCOMPARE(relayCommand(), "Device not opened.");
    QCOMPARE(bench.link.LinkMode(), 0); // set before the switch frame failed
    QCOMPARE(bench.host.pendingEventRuns, 0);
    QVERIFY(std::chrono::steady_clock::now() - start < kModeSwitchPause);
    // The second one skips the switch and fails on its own frame.
    QCOMPARE(relayCommand(), "Device not opened.");
    QVERIFY(bench.host.log.empty());
    QCOMPARE(bench.host.pendingEventRuns, 0);
}

// A receive tick that falls due in the switch pause logs the module's answer between the switch
// frame and the command's own frame.
void TestSerialLink::tickDuringSwitchPause() {
    Bench bench;
    bench.Open();
    bench.link.SwitchToDataCenterMode();
    bench.module.Receive(9);
    bench.host.log.clear();
    bench.host.onPendingEvents = [&] { bench.link.PollReceive(bench.targets); };
    bench.module.Send(FromHex("AA 55 00 02 E0 50 ")); // the module's acknowledgement
    bench.link.SwitchToLocalMode();
    bench.link.SendFrame(RelayCommand(1, 4, RelayState::On));
    QCOMPARE(bench.host.log,
             (std::vector<std::string>{SentLine(kLocalFrameHex), ReceivedLine("AA 55 00 02 E0 50 "),
                                       SentLine("01 10 00 17 00 01 02 00 01 64 B7 ")}));
}

void TestSerialLink::pollBlocks_data() {
    QTest::addColumn<QByteArray>("queued");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<int>("goodDecodes");
    QTest::addColumn<int>("failedChecks");
    const ByteString reply = StatusReplyBlock();
    const ByteString relayEcho = FromHex("01 10 00 14 00 01 01 CD ");
    QTest::newRow("nothing") << QByteArray() << false << 0 << 0;
    QTest::newRow("whole reply") << QByteArray::fromStdString(reply) << true << 1 << 0;
    QTest::newRow("two answers merged")
        << QByteArray::fromStdString(relayEcho + relayEcho) << true << 0 << 1;
    QTest::newRow("relay answer, 8 bytes")
        << QByteArray::fromStdString(relayEcho) << true << 0 << 0;
    QTest::newRow("ten bytes") << QByteArray(10, 'x') << true << 0 << 0;
    QTest::newRow("eleven bytes") << QByteArray(11, 'x') << true << 0 << 1;
    QTest::newRow("a single 00") << QByteArray(1, '\0') << false << 0 << 0;
    QTest::newRow("eleven 00") << QByteArray(11, '\0') << false << 0 << 1;
    QTest::newRow("blanks and controls at the ends")
        << QByteArray("\r\n 01\x1f ", 7) << true << 0 << 0;
}

void TestSerialLink::pollBlocks() {
    QFETCH(QByteArray, queued);
    QFETCH(bool, logged);
    QFETCH(int, goodDecodes);
    QFETCH(int, failedChecks);
    Bench bench;
    bench.OpenQuietly();
    bench.module.Send(queued.toStdString());
    QVERIFY(bench.module.WaitUntilQueued(static_cast<std::size_t>(queued.size())));
    bench.link.PollReceive(bench.targets);

    const std::vector<std::string> lines =
        logged ? std::vector<std::string>{ReceivedLine(StrToHexText(queued.toStdString()))}
               : std::vector<std::string>{};
    QCOMPARE(bench.host.log, lines); // logged in full, blanks and controls included
    QCOMPARE(GoodDecodes(bench.targets), goodDecodes);
    QCOMPARE(FailedChecks(bench.targets), failedChecks);
}

void TestSerialLink::pollClosedPortDoesNothing() {
    Bench bench;
    bench.link.PollReceive(bench.targets);
    bench.OpenQuietly();
    bench.port.Close();
    bench.module.Send(StatusReplyBlock());
    bench.link.PollReceive(bench.targets);
    QVERIFY(bench.host.log.empty());
    QVERIFY(bench.targets.log.empty());
}

void TestSerialLink::replySplitAcrossTicks() {
    Bench bench;
    bench.OpenQuietly();
    const ByteString reply = StatusReplyBlock();
    bench.module.Send(reply.substr(0, 20));
    QVERIFY(bench.module.WaitUntilQueued(20));
    bench.link.PollReceive(bench.targets);
    bench.module.Send(reply.substr(20));
    QVERIFY(bench.module.WaitUntilQueued(reply.size() - 20));
    bench.link.PollReceive(bench.targets);
    QCOMPARE(bench.host.log,
             (std::vector<std::string>{ReceivedLine(StrToHexText(reply.substr(0, 20))),
                                       ReceivedLine(StrToHexText(reply.substr(20)))}));
    QCOMPARE(GoodDecodes(bench.targets), 0);
    QCOMPARE(FailedChecks(bench.targets), 2);
}

void TestSerialLink::replyCompletingWithinTheWindow() {
    Bench bench;
    bench.OpenQuietly();
    const ByteString reply = StatusReplyBlock();
    bench.module.Send(reply.substr(0, 30));
    QVERIFY(bench.module.WaitUntilQueued(30));
    std::thread rest([&] {
        std::this_thread::sleep_for(20ms);
        bench.module.Send(reply.substr(30));
    });
    bench.link.PollReceive(bench.targets);
    rest.join();
    QCOMPARE(bench.host.log, std::vector<std::string>{ReceivedLine(StrToHexText(reply))});
    QCOMPARE(GoodDecodes(bench.targets), 1);
    QCOMPARE(FailedChecks(bench.targets), 0);
}

void TestSerialLink::slowLineReplyIsOneBlock_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("format");
    // 53 bytes take 442 ms at 1200 8N1, far past the 60 ms of the second read; 1.06 s at 600 8E2
    // and 1.77 s at 300 8N1, past the one second a collection took at most before.
    QTest::newRow("1200 8N1") << "1200"
                              << "8N1";
    QTest::newRow("600 8E2") << "600"
                             << "8E2";
    QTest::newRow("300 8N1") << "300"
                             << "8N1";
}

// A reply arriving byte by byte at line speed is still one block and one decoding.
void TestSerialLink::slowLineReplyIsOneBlock() {
    QFETCH(QString, rate);
    QFETCH(QString, format);
    Bench bench;
    bench.OpenQuietly(rate.toStdString(), format.toStdString());
    const ByteString reply = StatusReplyBlock();
    const auto characterTime = WireTime(bench.port.LineRate(), bench.port.DataControl).Character();
    // The first tick starts with the first byte: the whole rest of the reply (1.04 s at 600 8E2)
    // has to come within that one tick's collection.
    const auto start = std::chrono::steady_clock::now();
    bench.module.Send(reply.substr(0, 1));
    std::thread line([&] {
        for (std::size_t i = 1; i < reply.size(); ++i) {
            std::this_thread::sleep_until(start + characterTime * i);
            bench.module.Send(reply.substr(i, 1));
        }
    });
    bench.module.WaitUntilQueued(1); // no early return: the thread above must be joined
    // The receive timer's ticks, until the line is quiet again.
    const auto lineTime = characterTime * reply.size();
    const auto end = std::chrono::steady_clock::now() + lineTime + 3 * kTickInterval;
    while (std::chrono::steady_clock::now() < end) {
        bench.link.PollReceive(bench.targets);
        std::this_thread::sleep_for(kTickInterval);
    }
    line.join();
    QCOMPARE(bench.host.log, std::vector<std::string>{ReceivedLine(StrToHexText(reply))});
    QCOMPARE(GoodDecodes(bench.targets), 1);
    QCOMPARE(FailedChecks(bench.targets), 0);
}

void TestSerialLink::talkativeLineKeepsTicksBounded_data() {
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("gapMicros");
    // Far more than a tick's byte bound: the bound ends each tick.
    QTest::newRow("flood") << 4096 << 500;
    // A byte every 2 ms never leaves the line quiet for a follow-up pause: the time cap ends it.
    QTest::newRow("steady trickle") << 1 << 2000;
}

// A line that never goes quiet: every tick returns within its cap, each block stays within a
// couple of input buffers and the process does not grow.
void TestSerialLink::talkativeLineKeepsTicksBounded() {
    QFETCH(int, chunk);
    QFETCH(int, gapMicros);
    Bench bench;
    bench.OpenQuietly();
    std::atomic<bool> stop{false};
    std::thread device([&] {
        const ByteString noise(static_cast<std::size_t>(chunk), '\x55');
        while (!stop) {
            // A full queue drops the noise; the device does not wait for the reader.
            const ssize_t written = ::write(bench.module.MasterFd(), noise.data(), noise.size());
            static_cast<void>(written);
            std::this_thread::sleep_for(std::chrono::microseconds(gapMicros));
        }
    });
    const auto bound = bench.link.CollectionCap() + kTickSlack;
    using Clock = std::chrono::steady_clock;
    Clock::duration longest{};
    long residentAfterFirstTick = 0;
    int ticks = 0;
    const auto end = Clock::now() + kTalkativeRun;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        bench.link.PollReceive(bench.targets);
        longest = std::max(longest, Clock::now() - start);
        if (++ticks == 1) {
            residentAfterFirstTick = ResidentBytes();
        }
    }
    stop = true;
    device.join();

    QVERIFY2(longest <= bound,
             qPrintable(
                 QString("a tick took %1 ms")
                     .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count())));
    QVERIFY(ticks >= 3);
    QVERIFY(!bench.host.log.empty());
    const std::size_t mostHex = 3 * 2 * static_cast<std::size_t>(bench.port.Buffers.InputSize);
    for (const std::string& line : bench.host.log) {
        QVERIFY2(line.size() <= ReceivedLine("").size() + mostHex,
                 qPrintable(QString("a block of %1 hex characters").arg(line.size())));
    }
    const long growth = ResidentBytes() - residentAfterFirstTick;
    QVERIFY2(growth < kFlatMemoryBytes, qPrintable(QString("grew by %1 bytes").arg(growth)));
}

void TestSerialLink::readAllExchangeKeepsTheLineBusy_data() {
    QTest::addColumn<bool>("readAll");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("busy");
    // Request 67 ms, silences 2 x 29 ms, reply 442 ms: 567 ms, past the next automatic tick.
    QTest::newRow("1200 8N1, next tick") << true << 1200 << "8N1" << 500 << true;
    QTest::newRow("1200 8N1, exchange over") << true << 1200 << "8N1" << 567 << false;
    QTest::newRow("600 8E2, second tick") << true << 600 << "8E2" << 1000 << true;
    QTest::newRow("300 8N1, fourth tick") << true << 300 << "8N1" << 2000 << true;
    QTest::newRow("300 8N1, fifth tick") << true << 300 << "8N1" << 2500 << false;
    // 283 ms: the line is free by the next tick, as before.
    QTest::newRow("2400 8N1, next tick") << true << 2400 << "8N1" << 500 << false;
    QTest::newRow("9600 8N1, next tick") << true << 9600 << "8N1" << 500 << false;
    // A relay command's answer is short and the command is the operator's.
    QTest::newRow("relay command, 300 8N1") << false << 300 << "8N1" << 0 << false;
}

void TestSerialLink::readAllExchangeKeepsTheLineBusy() {
    QFETCH(bool, readAll);
    QFETCH(int, rate);
    QFETCH(QString, format);
    QFETCH(int, afterMs);
    QFETCH(bool, busy);
    TDataControl dataControl;
    ApplyCharacterFormatText(dataControl, format.toStdString());
    const WireTime wire(rate, dataControl);
    ExchangeTracker exchanges;
    const LinePacing pacing(exchanges);
    const auto sentAt = LinePacing::Clock::now();
    QVERIFY(!pacing.Busy(sentAt));
    if (readAll) {
        exchanges.Sent(ExchangeKind::ReadAll, ReadAllRequest(7), sentAt, wire);
    } else {
        exchanges.Sent(ExchangeKind::RelayCommand, RelayCommand(7, 1, RelayState::On), sentAt,
                       wire);
    }
    QCOMPARE(pacing.Busy(sentAt + std::chrono::milliseconds(afterMs)), busy);
}

void TestSerialLink::lostDeviceReportedOnce_data() {
    QTest::addColumn<bool>("sending");
    QTest::newRow("receive tick") << false;
    QTest::newRow("send") << true;
}

void TestSerialLink::lostDeviceReportedOnce() {
    QFETCH(bool, sending);
    Bench bench;
    bench.Open();
    bench.module.Unplug();
    int errors = 0;
    for (int tick = 0; tick < 5; ++tick) {
        try {
            if (sending && tick == 0) {
                bench.link.SendFrame(ReadAllRequest(1));
            }
            bench.link.PollReceive(bench.targets);
        } catch (const EDeviceError& error) {
            QVERIFY(error.DeviceLost());
            ++errors;
        }
    }
    QCOMPARE(errors, 1);
    QVERIFY(!bench.port.Connected());
    QCOMPARE(bench.host.status, bench.module.SlavePath() + "已断开");
    QVERIFY(bench.host.log.empty()); // the frame that failed is not logged as sent

    // A later open with a module on the line works as before.
    PtyModule replacement;
    bench.link.OpenPort(replacement.SlavePath(), "9600", "8N1");
    QVERIFY(bench.port.Connected());
    QCOMPARE(StrToHexText(replacement.Receive(9)), kLocalFrameHex);
}
