// A network port's faults are a line's faults, each with the reason the user sees: the check
// program's in English, the station's in Chinese. All on loopback: a port nobody listens on, a
// host name no resolver is asked about, a listener whose queue is full (the connect times out),
// a server that closes, one that goes silent, a serial port another client holds, a web server.
// And a station of two sockets on two servers, one stopped: the other goes on testing.
#include "checkprogram.h"
#include "peers.h"

#include "check/plan.h"
#include "link/tcpconnection.h"
#include "protocol/frames.h"
#include "station/stationwords.h"
#include "station/worker/stationrun.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kRunTimeoutMs = 60000;

constexpr const char* kPlan = R"([analog]
AIN0 = [0.0, 20.0]
[relays]
walk = [1, 2]
[timing]
reads = 2
response_ms = 300
retries = 1
)";

// A listening socket on 127.0.0.1 that never accepts. With `fill`, its queue is filled up by
// connections of its own first, so that the kernel drops the next one's SYN: a connect to it
// waits as for a machine switched off, and no outside address is needed.
class QuietListener {
public:
    explicit QuietListener(bool fill) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, fill ? 0 : 8);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int k = 0; fill && k < 4; ++k) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(client);
        }
    }
    ~QuietListener() {
        for (const int fd : m_fillers) {
            ::close(fd);
        }
        ::close(m_socket);
    }
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// Takes one connection, lets the client's first bytes come, and closes it.
class ClosingServer {
public:
    ClosingServer() {
        m_listener.Listen("127.0.0.1", 0);
        m_thread = std::thread([this] {
            std::unique_ptr<rtu::TcpConnection> client;
            while (!m_stop && !client) {
                client = m_listener.Accept(std::chrono::milliseconds(50));
            }
            while (!m_stop && client && !client->WaitReadable(std::chrono::milliseconds(50))) {
            }
        });
    }
    ~ClosingServer() {
        m_stop = true;
        m_thread.join();
    }
    int Port() const { return m_listener.Port(); }

private:
    rtu::TcpListener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Python's own web server, on a port of its own.
class WebServer {
public:
    WebServer() {
        m_port = FreeLoopbackPort();
        m_process.start("/usr/bin/python3", {"-m", "http.server", "--bind", "127.0.0.1",
                                             QString::number(m_port), "--directory", m_dir.path()});
        m_started = Listening(m_port, 10000);
    }
    ~WebServer() {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool Started() const { return m_started; }
    int Port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    bool m_started = false;
};

// A label longer than DNS allows: the resolver refuses the name before anything is sent.
const QString kUnknownHost = QString(64, 'x') + ".test";

} // namespace

class NetFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void faultsAreTheLinesFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason"); // in what the check program prints
        QTest::newRow("connection refused")
            << "refused" << 3 << "connection refused by 127.0.0.1:%1 (no server listening there)";
        QTest::newRow("unknown host")
            << "unknown host" << 3 << "unknown host '" + kUnknownHost + "'";
        QTest::newRow("connect time-out")
            << "time-out" << 3 << "no connection to 127.0.0.1:%1 within 3 s (connect timed out)";
        QTest::newRow("server closes")
            << "closes" << 3 << "the server 127.0.0.1:%1 closed the connection";
        QTest::newRow("silent connection") << "silent" << 3 << "measured no answer";
        QTest::newRow("serial port held by another client")
            << "in use" << 3 << "in use by another client of the server 127.0.0.1:%1";
        QTest::newRow("serial port held by another client, rfc2217")
            << "in use rfc2217" << 3 << "in use by another client of the server 127.0.0.1:%1";
        QTest::newRow("web server, rfc2217")
            << "web rfc2217" << 3
            << "not an RFC 2217 server (127.0.0.1:%1 did not take COM-PORT-OPTION";
        // Address 10's request holds a line end, so the web server answers it: with its error
        // page, never a value, and its close.
        QTest::newRow("web server, raw") << "web raw" << 3 << "closed the connection";
        QTest::newRow("not an address form")
            << "bad form" << 3 << "'tcp://127.0.0.1:1' is no network port: unknown form";
    }
    void faultsAreTheLinesFaults() {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        std::unique_ptr<QuietListener> quiet;
        std::unique_ptr<ClosingServer> closing;
        std::unique_ptr<ModuleBehindSer2Net> behind;
        std::unique_ptr<rtu::TcpConnection> holder;
        std::unique_ptr<WebServer> web;
        QString port;
        QStringList extra;
        int serverPort = 0;
        if (fault == "refused") {
            serverPort = FreeLoopbackPort();
            port = QString("socket://127.0.0.1:%1").arg(serverPort);
        } else if (fault == "unknown host") {
            port = "socket://" + kUnknownHost + ":7000";
        } else if (fault == "time-out" || fault == "silent") {
            quiet = std::make_unique<QuietListener>(fault == "time-out");
            serverPort = quiet->Port();
            port = QString("socket://127.0.0.1:%1").arg(serverPort);
        } else if (fault == "closes") {
            closing = std::make_unique<ClosingServer>();
            serverPort = closing->Port();
            port = QString("socket://127.0.0.1:%1").arg(serverPort);
        } else if (fault.startsWith("in use")) {
            behind = std::make_unique<ModuleBehindSer2Net>(
                fault == "in use" ? Ser2Net::Mode::Raw : Ser2Net::Mode::Rfc2217,
                QStringList{"--still"});
            QVERIFY2(behind->server.Started(), kPeerMissing);
            holder = std::make_unique<rtu::TcpConnection>();
            QVERIFY(holder->Connect("127.0.0.1", behind->server.Port(), std::chrono::seconds(3)));
            // Held once the module's answer (53 bytes) has come through it (over rfc2217 after
            // the server's own negotiation).
            holder->Send(rtu::ReadAllRequest(1), std::chrono::seconds(1));
            std::size_t heard = 0;
            QDeadlineTimer deadline(3000);
            while (heard < 53 && !deadline.hasExpired()) {
                if (holder->WaitReadable(std::chrono::milliseconds(100))) {
                    heard += holder->ReceiveQueued(4096).size();
                }
            }
            QVERIFY(heard >= 53);
            serverPort = behind->server.Port();
            port = behind->server.Address();
        } else if (fault.startsWith("web")) {
            web = std::make_unique<WebServer>();
            QVERIFY2(web->Started(), kPeerMissing);
            serverPort = web->Port();
            port = QString("%1://127.0.0.1:%2")
                       .arg(fault == "web raw" ? "socket" : "rfc2217")
                       .arg(serverPort);
            extra = QStringList{"--address", "10"};
        } else {
            port = "tcp://127.0.0.1:1";
        }
        checkprogram::CheckProgram check(kPlan);
        QElapsedTimer timer;
        timer.start();
        const auto run = check.Run(QStringList{"--port", port} + extra);
        const QString said = run.out + run.err;
        QVERIFY2(run.exitCode == exitCode, qPrintable(said));
        QVERIFY2(said.contains(reason.contains("%1") ? reason.arg(serverPort) : reason),
                 qPrintable(said));
        QVERIFY2(run.VerdictLine() != "PASS", qPrintable(said));
        // A few seconds, never the system's two minutes.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void twoSocketsOneServerStopped() {
        // The plan reads long enough for a server to be stopped in the middle.
        QTemporaryDir dir;
        const QString planPath = dir.filePath("plan.toml");
        QFile file(planPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kPlan).replace("reads = 2", "reads = 30"));
        file.close();
        const rtu::check::CheckPlan plan = rtu::check::LoadPlanFile(planPath.toStdString());
        ModuleBehindSer2Net first(Ser2Net::Mode::Raw, {"--still"});
        ModuleBehindSer2Net second(Ser2Net::Mode::Rfc2217, {"--still"});
        QVERIFY2(first.server.Started() && second.server.Started(), kPeerMissing);
        rtu::station::StationRun lost;
        rtu::station::StationRun going;
        QSignalSpy lostEnded(&lost, &rtu::station::StationRun::finished);
        QSignalSpy goingEnded(&going, &rtu::station::StationRun::finished);
        bool stopped = false;
        connect(&lost, &rtu::station::StationRun::stepFinished, this,
                [&](const rtu::check::StepResult& step) {
                    if (step.name.rfind("read 3", 0) == 0 && !stopped) {
                        stopped = true;
                        first.server.Stop();
                    }
                });
        rtu::check::LineChoice line;
        line.port = first.server.Address().toStdString();
        QVERIFY(lost.Start(plan, line));
        line.port = second.server.Address().toStdString();
        QVERIFY(going.Start(plan, line));
        QTRY_COMPARE_WITH_TIMEOUT(lostEnded.size(), 1, kRunTimeoutMs);
        const auto outcome = lostEnded.first().first().value<rtu::check::CheckOutcome>();
        QVERIFY(stopped);
        QCOMPARE(QString(rtu::check::VerdictText(outcome.verdict)), QString("LINE ERROR"));
        QVERIFY(outcome.deviceGone);
        const QString words = QString::fromStdString(
            rtu::station::LineFaultText(outcome, first.server.Address().toStdString()));
        QVERIFY2(words.startsWith("网络连接中断：" + first.server.Address()), qPrintable(words));
        // The other socket was not held up: it is still testing, and passes.
        QVERIFY(going.Running() || goingEnded.size() == 1);
        QTRY_COMPARE_WITH_TIMEOUT(goingEnded.size(), 1, kRunTimeoutMs);
        const auto other = goingEnded.first().first().value<rtu::check::CheckOutcome>();
        QCOMPARE(QString(rtu::check::VerdictText(other.verdict)), QString("PASS"));
    }

    void stationWordsForTheOpenFaults_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("words");
        using rtu::OpenFailureKind;
        const QString port = "socket://127.0.0.1:7000";
        QTest::newRow("refused") << static_cast<int>(OpenFailureKind::ConnectionRefused)
                                 << "无法连接 " + port +
                                        "：对方拒绝连接（该地址和端口上没有服务器）";
        QTest::newRow("unknown host") << static_cast<int>(OpenFailureKind::UnknownHost)
                                      << "无法连接 " + port + "：主机名不存在";
        QTest::newRow("time-out") << static_cast<int>(OpenFailureKind::ConnectTimedOut)
                                  << "无法连接 " + port + "：连接超时（服务器不可达或已关机）";
        QTest::newRow("in use") << static_cast<int>(OpenFailureKind::InUse)
                                << "串口服务器 " + port + " 的串口被另一个客户端占用";
        QTest::newRow("no serial server") << static_cast<int>(OpenFailureKind::NotASerialServer)
                                          << port + " 不是串口服务器（why）";
        // Mended: the forms were joined by an English "or" in the Chinese text.
        QTest::newRow("no address") << static_cast<int>(OpenFailureKind::NoSuchPort)
                                    << "网络地址 " + port +
                                           " 无效（可用的形式：socket://HOST:PORT、"
                                           "rfc2217://HOST:PORT 或 modbus-tcp://HOST[:PORT]）";
    }
    void stationWordsForTheOpenFaults() {
        QFETCH(int, kind);
        QFETCH(QString, words);
        const rtu::OpenFailure failure{static_cast<rtu::OpenFailureKind>(kind), "why", {}};
        QCOMPARE(QString::fromStdString(
                     rtu::station::PortProblemText(failure, "socket://127.0.0.1:7000")),
                 words);
    }
};

int RunNetFaultsTests(int argc, char** argv) {
    NetFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netfaults.moc"
