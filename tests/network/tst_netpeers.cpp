// The three network forms against real peers on loopback: ser2net in raw TCP and in
// telnet(rfc2217) mode in front of the virtual module's pseudo-terminal, and a Modbus TCP server
// made with python3-pymodbus serving the module's registers. In each the reads decode to the
// served values and the relay commands change the served registers, the window's link logs
// the bytes that went on the connection, the check program passes a plan, a station socket
// passes it, and the scan finds the module.
#include "checkprogram.h"
#include "linkdoubles.h"
#include "peers.h"

#include "check/plan.h"
#include "link/rtumaster.h"
#include "link/seriallink.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/statusvalues.h"
#include "sim/servedmodule.h"
#include "sim/tcpsimport.h"
#include "station/worker/stationrun.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

using namespace rtu;

namespace {

constexpr auto kDeadline = std::chrono::milliseconds(500);
constexpr int kRunTimeoutMs = 60000;

// The module's values at rest, two inputs fixed: what every peer must serve.
const QStringList kModule{"--still", "--ain", "0=4", "--ain", "1=12", "--di", "3=1"};

// A plan for that module without a fixture's loop-backs (a gateway has none).
constexpr const char* kPlan = R"([analog]
AIN0 = [3.9, 4.1]
AIN1 = [11.9, 12.1]
[digital]
DI3 = 1
[relays]
walk = [1, 2, 3, 4]
[timing]
reads = 2
response_ms = 300
retries = 2
)";

enum class Peer { Raw, Rfc2217, Gateway };

// One peer with the module behind it at 19200 8N1. The module answers only at its own rate
// (--strict-line): over rfc2217 the tool's rate must reach its line, over raw TCP ser2net's own.
class PeerUnderTest {
public:
    explicit PeerUnderTest(Peer peer, const QStringList& extra = {}, int unit = 1) {
        const QStringList module =
            kModule + QStringList{"--baud", "19200", "--strict-line"} + extra;
        if (peer == Peer::Gateway) {
            m_gateway = std::make_unique<ModbusGateway>(RegistersOf(kModule + extra), unit);
            return;
        }
        m_serial = std::make_unique<ModuleBehindSer2Net>(
            peer == Peer::Raw ? Ser2Net::Mode::Raw : Ser2Net::Mode::Rfc2217, module, "19200n81");
    }
    bool Started() const { return m_gateway ? m_gateway->Started() : m_serial->server.Started(); }
    QString Address() const {
        return m_gateway ? m_gateway->Address() : m_serial->server.Address();
    }
    // Relay N (1..4) as the serving side holds it now.
    int ServedRelay(int relay) {
        if (!m_gateway) {
            return m_serial->module.Relays()[static_cast<std::size_t>(relay - 1)];
        }
        const QString prefix = QString("set %1 ").arg(19 + relay);
        int value = 0; // the register starts at 0
        for (const QString& write : m_gateway->Writes()) {
            if (write.startsWith(prefix)) {
                value = write.mid(prefix.size()).toInt();
            }
        }
        return value;
    }

private:
    std::unique_ptr<ModuleBehindSer2Net> m_serial;
    std::unique_ptr<ModbusGateway> m_gateway;
};

void AddPeerRows() {
    QTest::addColumn<int>("peer");
    QTest::newRow("ser2net raw") << static_cast<int>(Peer::Raw);
    QTest::newRow("ser2net rfc2217") << static_cast<int>(Peer::Rfc2217);
    QTest::newRow("pymodbus gateway") << static_cast<int>(Peer::Gateway);
}

void OpenAt(SerialComm& port, const QString& name, int baud) {
    port.DeviceName = name.toStdString();
    port.SetBaudRate(TBaudRate::brCustom);
    port.BaudValue = baud;
    port.Open();
}

QString FindingsText(const QString& out) {
    QStringList found;
    for (const QString& line : out.split('\n')) {
        const QStringList columns =
            line.split(QRegularExpression("\\s{2,}|\\s+$"), Qt::SkipEmptyParts);
        if (columns.size() >= 4 && columns[0].toInt() > 0) {
            found << columns.mid(0, 3).join(' ') + ' ' + columns[3].trimmed();
        }
    }
    return found.join(", ");
}

} // namespace

class NetPeersTest : public QObject {
    Q_OBJECT

private slots:
    void readsAndRelaysReachTheServedRegisters_data() { AddPeerRows(); }
    void readsAndRelaysReachTheServedRegisters() {
        QFETCH(int, peer);
        PeerUnderTest under(static_cast<Peer>(peer));
        QVERIFY2(under.Started(), kPeerMissing);
        SerialComm port;
        OpenAt(port, under.Address(), 19200);
        QVERIFY2(port.Connected(), port.LastOpenFailure().text.c_str());
        RtuMaster master(port);
        const RequestResult read = master.Request(ReadAllRequest(1), kDeadline, 2);
        QVERIFY(read.Answered());
        const auto values = ParseStatusValues(read.answer);
        QVERIFY(values);
        QCOMPARE(values->analog[0], 4.0f);
        QCOMPARE(values->analog[1], 12.0f);
        QCOMPARE(values->analog[7], 16.0f);
        QCOMPARE(values->inputs[3], std::uint8_t{1});

        QVERIFY(master.Request(RelayCommand(1, 2, RelayState::On), kDeadline, 2).Answered());
        QTRY_COMPARE(under.ServedRelay(2), 1);
        const RequestResult after = master.Request(ReadAllRequest(1), kDeadline, 2);
        QVERIFY(after.Answered());
        QCOMPARE(ParseStatusValues(after.answer)->outputs[1], std::uint8_t{1});
        QVERIFY(master.Request(RelayCommand(1, 2, RelayState::Off), kDeadline, 2).Answered());
        QTRY_COMPARE(under.ServedRelay(2), 0);
    }

    void bracketedIpv6Literal() {
        // The virtual module itself on [::1], as a transparent server passes its frames.
        std::unique_ptr<sim::TcpSimPort> listener;
        try {
            listener = std::make_unique<sim::TcpSimPort>("::1", 0, false);
        } catch (const std::runtime_error& error) {
            QSKIP(qPrintable(QString("no IPv6 loopback here: ") + error.what()));
        }
        sim::SimOptions options;
        options.field.still = true;
        sim::ServedModule module(*listener, options);
        const QString address = QString::fromStdString(listener->Describe());
        QVERIFY2(address.startsWith("socket://[::1]:"), qPrintable(address));
        SerialComm port;
        OpenAt(port, address, 9600);
        QVERIFY2(port.Connected(), port.LastOpenFailure().text.c_str());
        RtuMaster master(port);
        QVERIFY(master.Request(ReadAllRequest(1), kDeadline, 2).Answered());
    }

    void rfc2217SetsTheRateOnTheServersLine() {
        // The module answers at 19200 only; ser2net's own setting is 9600.
        ModuleBehindSer2Net behind(Ser2Net::Mode::Rfc2217,
                                   kModule + QStringList{"--baud", "19200", "--strict-line"});
        QVERIFY2(behind.server.Started(), kPeerMissing);
        for (const int baud : {9600, 19200}) {
            SerialComm port;
            OpenAt(port, behind.server.Address(), baud);
            QVERIFY2(port.Connected(), port.LastOpenFailure().text.c_str());
            RtuMaster master(port);
            const bool answered = master.Request(ReadAllRequest(1), kDeadline, 1).Answered();
            QCOMPARE(answered, baud == 19200);
            port.Close();
        }
    }

    void rfc2217RefusedSettingIsAnOpenFailure() {
        // A terminal has no 1.5 stop bits: ser2net does not confirm them.
        ModuleBehindSer2Net behind(Ser2Net::Mode::Rfc2217, kModule);
        QVERIFY2(behind.server.Started(), kPeerMissing);
        SerialComm port;
        port.DeviceName = behind.server.Address().toStdString();
        port.DataControl.StopBits = TStopBits::sb1p5;
        try {
            port.Open();
            QFAIL("a setting the server refused opened the port");
        } catch (const EDeviceError& error) {
            const QString text = error.what();
            QVERIFY2(text.startsWith(kUnableToUpdateDcb) &&
                         text.contains("did not acknowledge the line settings"),
                     qPrintable(text));
            QVERIFY(!error.DeviceLost());
        }
        QVERIFY(!port.Connected());
        // The same server then takes a setting it can make.
        port.DataControl.StopBits = TStopBits::sb1;
        port.Open();
        QVERIFY(port.Connected());
    }

    void windowLogShowsTheBytesOnTheConnection_data() { AddPeerRows(); }
    void windowLogShowsTheBytesOnTheConnection() {
        QFETCH(int, peer);
        PeerUnderTest under(static_cast<Peer>(peer));
        QVERIFY2(under.Started(), kPeerMissing);
        SerialComm port;
        RecordingHost host;
        SerialLink link(port, host);
        link.OpenPort(under.Address().toStdString(), "19200", "8N1");
        QCOMPARE(QString::fromStdString(host.status),
                 under.Address() + "打开成功,BaudRate=19200,参数=8N1");
        link.SwitchToDataCenterMode();
        link.SwitchToLocalMode();
        link.SendReadAll(1);
        RecordingTargets targets;
        QDeadlineTimer deadline(3000);
        while (!link.Health().latest && !deadline.hasExpired()) {
            QTest::qWait(20); // the window's receive timer
            link.PollReceive(targets);
        }
        QVERIFY(link.Health().latest);
        QCOMPARE(link.Health().latest->outcome, ExchangeOutcome::Answered);
        const bool gateway = static_cast<Peer>(peer) == Peer::Gateway;
        const std::string request =
            gateway ? "00 01 00 00 00 06 01 03 00 00 00 18" : StrToHexText(ReadAllRequest(1));
        QStringList lines;
        for (const std::string& line : host.log) {
            lines << QString::fromStdString(line).trimmed();
        }
        const QString sent = QString(kFixedStamp) + " 发送：" + QString::fromStdString(request);
        QVERIFY2(lines.contains(sent.trimmed()), qPrintable(lines.join('\n')));
        // Over Modbus TCP the mode frames go nowhere, said once in a line of its own; the
        // answer is logged as it came: its MBAP header, no CRC.
        const auto unsent = std::count_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.contains("链路模式帧不经 Modbus TCP 发送");
        });
        QCOMPARE(unsent, gateway ? 1 : 0);
        const auto mbapAnswers = std::count_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.contains(" 接收：00 01 00 00 00 33 01 03 30");
        });
        QCOMPARE(mbapAnswers, gateway ? 1 : 0);
        QCOMPARE(lines.filter("发送：AA 55").size(), gateway ? 0 : 3);
    }

    void checkProgramPassesAPlan_data() { AddPeerRows(); }
    void checkProgramPassesAPlan() {
        QFETCH(int, peer);
        PeerUnderTest under(static_cast<Peer>(peer));
        QVERIFY2(under.Started(), kPeerMissing);
        checkprogram::CheckProgram check(kPlan);
        const auto run = check.Run({"--port", under.Address(), "--baud", "19200"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.VerdictLine(), QString("PASS"));
    }

    void stationSocketPasses_data() { AddPeerRows(); }
    void stationSocketPasses() {
        QFETCH(int, peer);
        PeerUnderTest under(static_cast<Peer>(peer));
        QVERIFY2(under.Started(), kPeerMissing);
        QTemporaryDir dir;
        const QString planPath = dir.filePath("plan.toml");
        QFile file(planPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kPlan);
        file.close();
        const check::CheckPlan plan = check::LoadPlanFile(planPath.toStdString());
        station::StationRun run;
        QSignalSpy finished(&run, &station::StationRun::finished);
        check::LineChoice line;
        line.port = under.Address().toStdString();
        line.baud = "19200";
        QVERIFY(run.Start(plan, line));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kRunTimeoutMs);
        const auto outcome = finished.first().first().value<check::CheckOutcome>();
        QCOMPARE(QString(check::VerdictText(outcome.verdict)), QString("PASS"));
        QCOMPARE(under.ServedRelay(3), 0); // walked and put back
    }

    void scanFindsTheModule_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<QStringList>("scan");
        QTest::addColumn<QString>("findings");
        QTest::addColumn<bool>("fixedLine");
        // Over rfc2217 every candidate's setting is made on the server: the module's 38400 8E1
        // at address 17 is found among rates and formats it was not told.
        QTest::newRow("rfc2217, unknown rate and address")
            << static_cast<int>(Peer::Rfc2217)
            << QStringList{"--rates", "9600,19200,38400", "--formats",
                           "8N1,8O1", "--addresses",      "15-18"}
            << "38400 8O1 17 module" << false;
        // A raw server's rate is its own: the addresses are scanned at the given rate.
        QTest::newRow("socket, addresses at the given rate")
            << static_cast<int>(Peer::Raw)
            << QStringList{"--rates", "19200,9600", "--formats", "8N1", "--addresses", "15-18"}
            << "19200 8N1 17 module" << true;
        QTest::newRow("modbus tcp, unit ids")
            << static_cast<int>(Peer::Gateway)
            << QStringList{"--rates", "19200", "--formats", "8N1", "--addresses", "1-20"}
            << "19200 8N1 17 module" << true;
    }
    void scanFindsTheModule() {
        QFETCH(int, peer);
        QFETCH(QStringList, scan);
        QFETCH(QString, findings);
        QFETCH(bool, fixedLine);
        const Peer kind = static_cast<Peer>(peer);
        std::unique_ptr<ModuleBehindSer2Net> serial;
        std::unique_ptr<ModbusGateway> gateway;
        QString address;
        if (kind == Peer::Gateway) {
            gateway = std::make_unique<ModbusGateway>(RegistersOf(kModule), 17);
            QVERIFY2(gateway->Started(), kPeerMissing);
            address = gateway->Address();
        } else {
            const QStringList module =
                kind == Peer::Rfc2217
                    ? QStringList{"--baud", "38400", "--format", "8O1", "--strict-line"}
                    : QStringList{"--baud", "19200", "--strict-line"};
            serial = std::make_unique<ModuleBehindSer2Net>(
                kind == Peer::Raw ? Ser2Net::Mode::Raw : Ser2Net::Mode::Rfc2217,
                kModule + module + QStringList{"--address", "17"}, "19200n81");
            QVERIFY2(serial->server.Started(), kPeerMissing);
            address = serial->server.Address();
        }
        const auto run = checkprogram::RunCheckProgram(
            QStringList{"--scan", "--port", address, "--all", "--allowance", "200"} + scan);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(FindingsText(run.out), findings);
        QCOMPARE(run.out.contains("cannot be changed from here"), fixedLine);
    }
};

int RunNetPeersTests(int argc, char** argv) {
    NetPeersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netpeers.moc"
