/*
 * Starts and stops the processes that network tests talk to, and reads a virtual module's
 * registers for one of them. Ser2Net writes a configuration, starts the server and probes its port
 * until it takes a connection; ModbusGateway instead learns its port from the line its script
 * prints. Neither constructor throws on a failed start, so a test asks Started() before it uses
 * the address.
 */
#include "peers.h"

#include "link/rtumaster.h"
#include "link/serialcomm.h"
#include "link/tcpconnection.h"
#include "protocol/frames.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace {
constexpr int kStartMs = 10000;
} // namespace

// Port 0 lets the system pick. The number is not reserved once the probe is gone, so a caller may
// still find it taken.
int FreeLoopbackPort() {
    rtu::TcpListener probe;
    probe.Listen("127.0.0.1", 0);
    return probe.Port();
}

// Each try makes a real connection, which the server sees as a client. The deadline is checked
// between tries only, so the last one can overrun waitMs by about 200 ms.
bool Listening(int port, int waitMs) {
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        rtu::TcpConnection probe;
        if (probe.Connect("127.0.0.1", port, std::chrono::milliseconds(200))) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

Ser2Net::Ser2Net(const QString& device, Mode mode, const QString& line) : m_mode(mode) {
    // A free port may be taken by another test between the look and ser2net's bind: try again.
    for (int attempt = 0; attempt < 5 && !m_started; ++attempt) {
        m_port = FreeLoopbackPort();
        const QString accepter = QString("%1tcp,127.0.0.1,%2")
                                     .arg(mode == Mode::Rfc2217 ? "telnet(rfc2217)," : "")
                                     .arg(m_port);
        const QString config = m_dir.filePath("ser2net.yaml");
        QFile file(config);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QString("connection: &module\n"
                           "    accepter: %1\n"
                           "    connector: serialdev,%2,%3,local\n"
                           "    options:\n"
                           "      kickolduser: false\n")
                       .arg(accepter, device, line)
                       .toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -n -d: in the foreground; -u: no UUCP lock files (a pseudo-terminal needs none); -P: its
        // pid file in the test's folder.
        m_process.start("ser2net", {"-n", "-d", "-u", "-c", config, "-P", m_dir.filePath("pid")});
        // A program that cannot be started will not start on another port either, so there is no
        // further attempt.
        if (!m_process.waitForStarted(kStartMs)) {
            return;
        }
        m_started = Listening(m_port, 3000);
        // The process must have ended before the next attempt, as a QProcess that is still running
        // refuses a new start.
        if (!m_started) {
            Stop();
        }
        // The probe's session is let end, so that the first client is not told "in use".
        QThread::msleep(200);
    }
}

Ser2Net::~Ser2Net() {
    Stop();
}

QString Ser2Net::Address() const {
    return QString("%1://127.0.0.1:%2")
        .arg(m_mode == Mode::Rfc2217 ? "rfc2217" : "socket")
        .arg(m_port);
}

// May be called again, as the destructor does after a test's own Stop: the state check makes that
// a no-op. A server that ignores terminate for 3 s is killed.
void Ser2Net::Stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

ModbusGateway::ModbusGateway(const QByteArray& registers, int unit) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start("/usr/bin/python3", {KTW5093_GATEWAY_SCRIPT, "--unit", QString::number(unit),
                                         "--registers", QString::fromLatin1(registers.toHex())});
    QDeadlineTimer deadline(kStartMs);
    static const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        // Output is gathered, not matched piece by piece, because the line with the port may
        // arrive split over two reads.
        m_output += QString::fromUtf8(m_process.readAll());
        if (const auto match = listening.match(m_output); match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return;
        }
    }
    // m_port is still 0 here, which is what makes Started() false.
    qWarning("the Modbus TCP server did not start: %s", qPrintable(m_output));
}

ModbusGateway::~ModbusGateway() {
    m_process.kill(); // asyncio's server has nothing to put away
    m_process.waitForFinished();
}

// Goes through all output since the start, so a later call returns the earlier writes again. The
// short wait lets lines still on their way come in.
QStringList ModbusGateway::Writes() {
    m_process.waitForReadyRead(50);
    m_output += QString::fromUtf8(m_process.readAll());
    QStringList writes;
    for (const QString& line : m_output.split('\n')) {
        if (line.startsWith("set ")) {
            writes << line.trimmed();
        }
    }
    return writes;
}

// The module runs for this call only. An answer of 53 bytes loses 3 in front and 2 behind, which
// leaves the 48 register bytes; no answer gives an empty array.
QByteArray RegistersOf(const QStringList& simArguments) {
    ModuleOnPty module(simArguments);
    rtu::SerialComm port;
    port.DeviceName = module.Link().toStdString();
    port.Open();
    rtu::RtuMaster master(port);
    const rtu::RequestResult read =
        master.Request(rtu::ReadAllRequest(1), std::chrono::milliseconds(500), 2);
    if (!read.Answered()) {
        return {};
    }
    // Address, function, byte count; then the registers; then the CRC.
    return QByteArray::fromStdString(read.answer.substr(3, read.answer.size() - 5));
}
