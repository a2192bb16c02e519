#pragma once

// The independent peers the network transports are tried against, each started by the test on
// loopback ports picked at run time and stopped when it goes: Debian's ser2net in front of a
// virtual module's pseudo-terminal, in raw TCP or telnet(rfc2217) mode, and a Modbus TCP server
// made with python3-pymodbus serving the module's registers.
#include "moduleonpty.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What a test says when a peer did not start.
inline constexpr const char* kPeerMissing =
    "the peer did not start: ser2net and python3-pymodbus come with scripts/lib.sh's packages";

// A loopback TCP port nobody listens on now.
int FreeLoopbackPort();
// Whether something takes connections on 127.0.0.1:`port` within `waitMs`.
bool Listening(int port, int waitMs);

// ser2net with one connection from 127.0.0.1:Port() to `device`.
class Ser2Net {
public:
    enum class Mode { Raw, Rfc2217 };
    // `line`: ser2net's own serial setting ("9600n81"), the one a raw connection keeps.
    Ser2Net(const QString& device, Mode mode, const QString& line = "9600n81");
    ~Ser2Net();
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    bool Started() const { return m_started; }
    QString Output() { return QString::fromUtf8(m_process.readAll()); }
    int Port() const { return m_port; }
    // The address the tool opens: socket://127.0.0.1:P or rfc2217://127.0.0.1:P.
    QString Address() const;
    void Stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    Mode m_mode;
    int m_port = 0;
    bool m_started = false;
};

// tests/network/modbus-gateway.py serving `registers` (the 24 of a status reply, as its bytes)
// under `unit`.
class ModbusGateway {
public:
    ModbusGateway(const QByteArray& registers, int unit = 1);
    ~ModbusGateway();
    ModbusGateway(const ModbusGateway&) = delete;
    ModbusGateway& operator=(const ModbusGateway&) = delete;

    bool Started() const { return m_port != 0; }
    QString Address() const { return QString("modbus-tcp://127.0.0.1:%1").arg(m_port); }
    // The writes it has taken so far, one "set REGISTER VALUE" line each.
    QStringList Writes();

private:
    QProcess m_process;
    int m_port = 0;
    QString m_output;
};

// The virtual module on a pseudo-terminal with ser2net in front of it.
struct ModuleBehindSer2Net {
    ModuleBehindSer2Net(Ser2Net::Mode mode, const QStringList& simArguments,
                        const QString& line = "9600n81")
        : module(simArguments), server(module.Link(), mode, line) {}
    ModuleOnPty module;
    Ser2Net server;
};

// The status reply's 48 register bytes of a module started with `simArguments`, read from it
// over its pseudo-terminal: what a gateway in front of that module would serve.
QByteArray RegistersOf(const QStringList& simArguments);
