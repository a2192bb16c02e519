// The ktw5093-sim program, talked to over its pseudo-terminal as the tool would.
#include "hexbytes.h"
#include "linepeer.h"
#include "protocol/frames.h"
#include "protocol/statusreply.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace rtu;
using namespace std::chrono_literals;

namespace {

constexpr int kStartTimeoutMs = 5000;

// The program running on a link in a temporary directory; stopped with Ctrl-C at the end.
class SimProcess {
public:
    explicit SimProcess(QStringList args, const QString& linkName = "ttyKTW")
        : m_link(m_dir.filePath(linkName)) {
        m_process.setProgram(KTW5093_SIM_PATH);
        m_process.setArguments(QStringList{"--link", m_link} + args);
        m_process.start();
    }
    ~SimProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // True once the start-up line is out.
    bool WaitStarted() {
        while (!m_output.contains("Ctrl-C")) {
            if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
                return false;
            }
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    int Interrupt() {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGINT);
        m_process.waitForFinished(kStartTimeoutMs);
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    std::string Link() const { return m_link.toStdString(); }
    QString Output() const { return QString::fromUtf8(m_output); }
    QProcess& Process() { return m_process; }
    QTemporaryDir& Dir() { return m_dir; }

private:
    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class SimProgramTest : public QObject {
    Q_OBJECT

private slots:
    void servesTheToolsRequestsOnItsLink() {
        SimProcess sim({"--address", "5", "--still", "--ain", "2=7.25", "--verbose"});
        QVERIFY(sim.WaitStarted());
        QVERIFY(sim.Output().contains(QString::fromStdString(sim.Link())));
        QVERIFY(QFileInfo(QString::fromStdString(sim.Link())).isSymLink());

        LinePeer line(sim.Link());
        QVERIFY(line.IsOpen());
        line.Send(LocalModeFrame());
        QVERIFY(line.Collect(1, 100ms).empty()); // the mode frame is not answered

        const ByteString reply = line.Exchange(ReadAllRequest(5), kStatusReplyLength);
        QCOMPARE(reply.size(), kStatusReplyLength);
        QCOMPARE(ModbusCRC16(reply), 0);
        QCOMPARE(HexText(reply.substr(11, 4)), QString("40 E8 00 00")); // AIN2 = 7.25

        QCOMPARE(HexText(line.Exchange(RelayCommand(5, 2, RelayState::On), 8)),
                 HexText(WithCrc(Hex("05 10 00 15 00 01"))));
        QCOMPARE(HexText(line.Exchange(ReadAllRequest(5), kStatusReplyLength).substr(45, 2)),
                 QString("00 01"));
        QVERIFY(line.Exchange(ReadAllRequest(1), 1, 150ms).empty()); // not its address

        QCOMPARE(sim.Interrupt(), 0);
        const QStringList lines = sim.Output().split('\n');
        // One line per request acted on: the mode frame, three answers; not the ignored one.
        QCOMPARE(lines.filter(" -> ").size(), 4);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(sim.Link())));
    }

    void requestsAreFramedByTheLinesSilence() {
        SimProcess sim({"--still"});
        QVERIFY(sim.WaitStarted());
        LinePeer line(sim.Link());
        const ByteString request = ReadAllRequest(1);
        // A pause of many character times inside a request makes two bad frames: no answer.
        line.Send(request.substr(0, 4));
        std::this_thread::sleep_for(60ms);
        line.Send(request.substr(4));
        QVERIFY(line.Collect(1, 200ms).empty());
        // The next whole request is answered: nothing of the broken one is left over.
        QCOMPARE(line.Exchange(request, kStatusReplyLength).size(), kStatusReplyLength);
    }

    void injectedFaults_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("pieces"); // least number of pieces the reply comes in
        // Least time from its first to its last byte. A reply without the fault comes at once;
        // the bounds leave room for a reader that sees the first piece late on a loaded machine.
        QTest::addColumn<int>("spanMs");
        QTest::addColumn<bool>("crcGood");
        QTest::newRow("split, 150 ms") << QStringList{"--split", "150"} << 2 << 100 << true;
        QTest::newRow("byte by byte at 1200 baud")
            << QStringList{"--byte-by-byte", "--baud", "1200"} << 10 << 300 << true;
        QTest::newRow("bad CRC") << QStringList{"--bad-crc"} << 1 << 0 << false;
    }
    void injectedFaults() {
        QFETCH(QStringList, args);
        QFETCH(int, pieces);
        QFETCH(int, spanMs);
        QFETCH(bool, crcGood);
        SimProcess sim(args);
        QVERIFY(sim.WaitStarted());
        LinePeer line(sim.Link());
        line.Send(ReadAllRequest(1));
        const auto got = line.Collect(kStatusReplyLength, 300ms);
        ByteString reply;
        for (const auto& p : got) {
            reply += p.bytes;
        }
        QCOMPARE(reply.size(), kStatusReplyLength);
        QVERIFY(static_cast<int>(got.size()) >= pieces);
        QVERIFY((got.back().at - got.front().at).count() >= spanMs);
        QCOMPARE(ModbusCRC16(reply) == 0, crcGood);
    }

    void lateAndDroppedReplies() {
        SimProcess sim({"--late", "300", "--drop", "--fault-every", "2"});
        QVERIFY(sim.WaitStarted());
        LinePeer line(sim.Link());
        line.Send(ReadAllRequest(1)); // reply 1: clean
        const auto first = line.Collect(kStatusReplyLength, 300ms);
        QVERIFY(!first.empty());
        QVERIFY(first.front().at < 250ms);
        line.Send(ReadAllRequest(1)); // reply 2: dropped (dropping wins over lateness)
        QVERIFY(line.Collect(1, 600ms).empty());

        SimProcess late({"--late", "300"}, "late");
        QVERIFY(late.WaitStarted());
        LinePeer lateLine(late.Link());
        lateLine.Send(ReadAllRequest(1));
        const auto delayed = lateLine.Collect(kStatusReplyLength, 600ms);
        QVERIFY(!delayed.empty());
        QVERIFY(delayed.front().at >= 290ms);
    }

    void requestsWhileAReplyIsHeldBackAreFramedOnTheirOwn() {
        // Two requests come while the first reply is held back, far apart: each is its own frame
        // and is answered after the late reply, in order, each answer its own frame. (They used
        // to wait unread on the line and were taken as one bad frame, answered by nothing.)
        // At 300 baud the frame silence is 117 ms: wide enough to be seen on a loaded machine.
        SimProcess sim({"--still", "--baud", "300", "--late", "800", "--fault-count", "1"});
        QVERIFY(sim.WaitStarted());
        LinePeer line(sim.Link());
        line.Send(ReadAllRequest(1));
        std::this_thread::sleep_for(300ms);
        line.Send(RelayCommand(1, 1, RelayState::On));
        std::this_thread::sleep_for(300ms);
        line.Send(ReadAllRequest(1));
        ByteString replies;
        const auto pieces = line.Collect(2 * kStatusReplyLength + 8, 1500ms);
        for (const auto& piece : pieces) {
            replies += piece.bytes;
        }
        QCOMPARE(replies.size(), 2 * kStatusReplyLength + 8);
        // Apart by a frame silence at least, so that the tool frames them one by one.
        QVERIFY(pieces.size() >= 3);
        QCOMPARE(ModbusCRC16(replies.substr(0, kStatusReplyLength)), 0);
        QCOMPARE(HexText(replies.substr(kStatusReplyLength, 8)),
                 HexText(WithCrc(Hex("01 10 00 14 00 01"))));
        QCOMPARE(replies.substr(kStatusReplyLength + 8, 2), ByteString("\x01\x03", 2));
    }

    void refusesToReplaceAFileThatIsNoLink() {
        QTemporaryDir dir;
        const QString path = dir.filePath("precious");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        QProcess p;
        p.start(KTW5093_SIM_PATH, {"--link", path});
        QVERIFY(p.waitForFinished(kStartTimeoutMs));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("not a link"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }

    void replacesAStaleLink() {
        QTemporaryDir dir;
        const QString path = dir.filePath("ttyKTW");
        QVERIFY(QFile::link("/dev/pts/nonexistent", path));
        QProcess p;
        p.start(KTW5093_SIM_PATH, {"--link", path});
        QVERIFY(p.waitForReadyRead(kStartTimeoutMs));
        QVERIFY(QFileInfo(path).symLinkTarget().startsWith("/dev/pts/"));
        LinePeer line(path.toStdString());
        QVERIFY(line.IsOpen());
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(kStartTimeoutMs));
        QCOMPARE(p.exitCode(), 0);
    }

    void servesAnExistingSerialDevice() {
        // One end of a pty pair stands for the module's adapter; the test holds the other.
        int master = -1, slave = -1;
        QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const QString device = QString::fromLocal8Bit(ttyname(slave));
        termios tio{};
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
        QProcess p;
        p.start(KTW5093_SIM_PATH, {"--device", device, "--baud", "19200", "--still"});
        QVERIFY(p.waitForReadyRead(kStartTimeoutMs));
        QVERIFY(p.readAllStandardOutput().contains(device.toLocal8Bit()));
        close(slave);

        const ByteString request = ReadAllRequest(1);
        QCOMPARE(write(master, request.data(), request.size()), ssize_t(request.size()));
        ByteString reply;
        for (int i = 0; i < 50 && reply.size() < kStatusReplyLength; ++i) {
            pollfd pfd{master, POLLIN, 0};
            if (poll(&pfd, 1, 100) > 0) {
                char buffer[128];
                const ssize_t n = read(master, buffer, sizeof buffer);
                QVERIFY(n > 0);
                reply.append(buffer, static_cast<std::size_t>(n));
            }
        }
        QCOMPARE(reply.size(), kStatusReplyLength);
        QCOMPARE(ModbusCRC16(reply), 0);
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(kStartTimeoutMs));
        QCOMPARE(p.exitCode(), 0);
        close(master);
    }

    void servesSeveralModulesEachOnItsOwnLine() {
        QTemporaryDir dir;
        const QString first = dir.filePath("socket1");
        const QString second = dir.filePath("socket2");
        QProcess p;
        p.start(KTW5093_SIM_PATH,
                {"--link", first, "--still", "--ain", "0=1.5", "--next", "--link", second,
                 "--still", "--ain", "0=2.5", "--address", "2", "--stuck-relay", "1"});
        QByteArray output;
        while (!output.contains("Ctrl-C")) {
            QVERIFY(p.waitForReadyRead(kStartTimeoutMs));
            output += p.readAllStandardOutput();
        }
        QVERIFY(output.contains(first.toLocal8Bit()) && output.contains(second.toLocal8Bit()));

        // Both lines open at once, each its own module.
        LinePeer one(first.toStdString());
        LinePeer two(second.toStdString());
        QVERIFY(one.IsOpen() && two.IsOpen());
        QCOMPARE(HexText(one.Exchange(ReadAllRequest(1), kStatusReplyLength).substr(3, 4)),
                 QString("3F C0 00 00")); // 1.5
        QCOMPARE(HexText(two.Exchange(ReadAllRequest(2), kStatusReplyLength).substr(3, 4)),
                 QString("40 20 00 00"));                           // 2.5
        QVERIFY(two.Exchange(ReadAllRequest(1), 1, 150ms).empty()); // module 1's address
        one.Send(LocalModeFrame());
        two.Send(LocalModeFrame());
        std::this_thread::sleep_for(50ms); // the mode frame is taken without an answer
        QCOMPARE(one.Exchange(RelayCommand(1, 1, RelayState::On), 8).size(), std::size_t{8});
        QCOMPARE(two.Exchange(RelayCommand(2, 1, RelayState::On), 8).size(), std::size_t{8});
        QCOMPARE(HexText(one.Exchange(ReadAllRequest(1), kStatusReplyLength).substr(43, 2)),
                 QString("00 01"));
        QCOMPARE(HexText(two.Exchange(ReadAllRequest(2), kStatusReplyLength).substr(43, 2)),
                 QString("00 00")); // module 2's relay 1 is stuck

        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(kStartTimeoutMs));
        QCOMPARE(p.exitCode(), 0);
        const QString stopped = QString::fromUtf8(output + p.readAllStandardOutput());
        QCOMPARE(stopped.count("] stopped: 2 reads, 1 relay writes"), 2); // one line each
        QVERIFY(!QFileInfo::exists(first) && !QFileInfo::exists(second));
    }

    void badOptionSaysWhyAndHowToGetHelp() {
        QProcess p;
        p.start(KTW5093_SIM_PATH, {"--address", "300"});
        QVERIFY(p.waitForFinished(kStartTimeoutMs));
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QVERIFY(err.contains("--address"));
        QVERIFY(err.contains("--help"));
    }
};

int RunSimProgramTests(int argc, char** argv) {
    SimProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_simprogram.moc"
