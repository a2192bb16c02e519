#pragma once

#include "protocol/bytes.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace rtu {

// Errors of the serial line; the message is the English text the operator sees.
class EDeviceError : public std::runtime_error {
public:
    explicit EDeviceError(const std::string& message, bool deviceLost = false)
        : std::runtime_error(message), m_deviceLost(deviceLost) {}
    // True when the device itself has gone away (adapter unplugged, pty closed).
    bool DeviceLost() const { return m_deviceLost; }

private:
    bool m_deviceLost = false;
};

// The component's messages, word for word (the operator sees them in the error box).
inline constexpr const char* kDeviceNotOpened = "Device not opened.";
inline constexpr const char* kDeviceAlreadyOpened = "Device is allready opened.";
inline constexpr const char* kUnableToUpdateDcb = "Unable to update device control block.";
inline constexpr const char* kUnableToUpdateBuffers = "Unable to update IO buffers.";
inline constexpr const char* kUnableToUpdateTimeouts = "Unable to update Timeouts.";
inline constexpr const char* kUnableToRead = "Unable to read from port.";
inline constexpr const char* kUnableToWrite = "Unable to write to port.";

// "<what> (Win32 error <code>: <text>)"; POSIX backends say "errno" in place of "Win32 error".
std::string SystemErrorMessage(const std::string& what, int code, const std::string& systemText);

enum class TBaudRate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000,
    brCustom
};
enum class TDataBits { db4, db5, db6, db7, db8 };
enum class TParity { paNone, paOdd, paEven, paMark, paSpace };
enum class TStopBits { sb1, sb1p5, sb2 };

struct TDataControl {
    TDataBits DataBits = TDataBits::db8;
    TParity Parity = TParity::paNone;
    TStopBits StopBits = TStopBits::sb1;
};

struct TBuffers {
    int InputSize = 2048;
    int OutputSize = 2048;
    std::chrono::milliseconds InputTimeout{5000};
    std::chrono::milliseconds OutputTimeout{5000};
};

struct TTimeouts {
    int ReadInterval = 100;
    int ReadMultiplier = 10;
    int ReadConstant = 200;
    int WriteMultiplier = 10;
    int WriteConstant = 200;
};

// Everything applied at open.
struct LineSettings {
    int baud = 9600;
    TDataControl dataControl;
    TBuffers buffers;
    TTimeouts timeouts;
};

// Why an open left the port closed, for a front end that words it itself.
enum class OpenFailureKind {
    None,
    NoSuchPort,     // nothing of that name, or no device behind it
    InUse,          // another program holds it
    NoPermission,   // the user may not open it (not in its group)
    NotASerialPort, // a file, a folder, a device that is no terminal
    Other,
    // A network port's: nothing listens at HOST:PORT; no such host; no connection within the
    // connect time-out; something answers there that is no serial server (a web server).
    ConnectionRefused,
    UnknownHost,
    ConnectTimedOut,
    NotASerialServer,
};

struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::None;
    // For the operator, in English: "no such port (/dev/ttyUSB9 does not exist)"; empty when
    // the open did not fail.
    std::string text;
    std::string group; // NoPermission: the group the port belongs to
};

// Why no port `deviceName` is there now (a missing device, a path that is no serial port, a
// network address that is none of its forms), found without opening it, so that a front end
// can say so before it is used; empty when one may be. In use or not is not told, nor whether a
// network server answers: only an open tells.
OpenFailure PortAbsence(const std::string& deviceName);

// One backend per platform (POSIX termios, Win32) and one per network transport
// (link/netaddress.h).
class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    // Opens the device exclusively; false when it cannot be opened (no such device, in use).
    virtual bool Open(const std::string& deviceName) = 0;
    // Why the last Open returned false: no such port, in use by another program, no
    // permission...; kind None when it did not fail.
    virtual OpenFailure LastOpenFailure() const { return {}; }
    // Applies the line settings, empties both queues; throws EDeviceError on refusal.
    virtual void Apply(const LineSettings& settings) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Blocks until all bytes are written or `timeout` has passed; false if some stayed unsent.
    virtual bool Write(const ByteString& bytes, std::chrono::milliseconds timeout) = 0;
    // Returns at once with whatever is queued (empty if nothing).
    virtual ByteString ReadQueued() = 0;

    // What the last Write put on the connection and the last ReadQueued took off it, where a
    // transport carries the frames in a form of its own (Modbus TCP); nullopt: the bytes
    // themselves. An empty sent form: the frame has no such form and was not sent.
    virtual std::optional<ByteString> LastWireBytes(bool /*sent*/) const { return std::nullopt; }
    // Why the rate and format given at open do not reach the line from here (a transparent
    // server's or a gateway's serial side is set on the box itself); empty when they do.
    virtual std::string FixedLineReason() const { return {}; }
};

// The backend of every port name: the form of the name chooses, at each open, a local serial
// port or one of the network transports.
std::unique_ptr<SerialBackend> MakePlatformSerialBackend();

// The number of a named rate (brCustom has none: 0).
int BaudRateNumber(TBaudRate rate);

// Bits on the line per character: start bit, data bits, parity bit, stop bits (1.5 counts 1.5).
double BitsPerCharacter(const TDataControl& dataControl);

// Our serial-port component: the settings, open/close, send and read of one port.
class SerialComm {
public:
    explicit SerialComm(std::unique_ptr<SerialBackend> backend = MakePlatformSerialBackend());
    ~SerialComm(); // closes an open port

    SerialComm(const SerialComm&) = delete;
    SerialComm& operator=(const SerialComm&) = delete;

    // Settings, made while closed; they take effect at the next Open.
    std::string DeviceName = "COM1";
    void SetBaudRate(TBaudRate rate); // a named rate also sets BaudValue
    int BaudValue = 9600;             // the line rate under brCustom
    TDataControl DataControl;
    TBuffers Buffers;
    TTimeouts Timeouts;

    // The rate the line runs at: the named rate's number, or BaudValue under brCustom.
    int LineRate() const;

    void Open();                              // throws "Device is allready opened." on an open port
    OpenFailure LastOpenFailure() const;      // why the last Open left the port closed
    void Close();                             // throws "Device not opened." on a closed port
    bool Connected() const;                   // is open
    bool SendString(const ByteString& bytes); // throws "Device not opened." when closed
    ByteString ReadString();                  // queued bytes now; throws when closed
    // A send or read that finds the device gone closes the port before its error passes on.

    // For the traffic log: the bytes the last SendString put on the line or the connection
    // (empty for a frame that is not: it has no form on this transport and nothing went), and
    // those the reads
    // took off it since the last call (the same as what they returned, but on Modbus TCP).
    const ByteString& WireSent() const { return m_wireSent; }
    ByteString TakeWireReceived();
    // Why the rate and format set here do not reach the module's line; empty when they do.
    std::string FixedLineReason() const;

private:
    // Every transfer: refused on a closed port, and a device found gone is closed.
    template <typename Transfer> auto OnOpenPort(Transfer transfer);

    std::unique_ptr<SerialBackend> m_backend;
    TBaudRate m_baudRate = TBaudRate::br9600;
    ByteString m_wireSent;
    ByteString m_wireReceived;
};

} // namespace rtu
