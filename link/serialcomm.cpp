/*
 * Carries byte strings between callers such as RtuMaster and a pluggable backend, and turns line
 * settings into the numbers that timing and backends use. Opening passes the rate, format, buffers
 * and timeouts to the backend once; sends and reads then go through one guard that rejects a
 * closed port and closes a lost device. Beside the data, it keeps a record of the bytes on the
 * wire, which may differ from the data when the backend wraps it, for a traffic log to collect.
 */
#include "link/serialcomm.h"

#include <utility>

namespace rtu {

namespace {
constexpr std::size_t kMostWireBytesKept = 64 * 1024;
} // namespace

// Code 2 with the text "No such file" for "Open" gives "Open (errno 2: No such file)" outside
// Windows.
std::string SystemErrorMessage(const std::string& what, int code, const std::string& systemText) {
#ifdef _WIN32
    const char* kind = "Win32 error";
#else
    const char* kind = "errno";
#endif
    return what + " (" + kind + " " + std::to_string(code) + ": " + systemText + ")";
}

// Zero means the enum holds no number: LineRate takes BaudValue for brCustom instead.
int BaudRateNumber(TBaudRate rate) {
    switch (rate) {
    case TBaudRate::br110:
        return 110;
    case TBaudRate::br300:
        return 300;
    case TBaudRate::br600:
        return 600;
    case TBaudRate::br1200:
        return 1200;
    case TBaudRate::br2400:
        return 2400;
    case TBaudRate::br4800:
        return 4800;
    case TBaudRate::br9600:
        return 9600;
    case TBaudRate::br14400:
        return 14400;
    case TBaudRate::br19200:
        return 19200;
    case TBaudRate::br38400:
        return 38400;
    case TBaudRate::br56000:
        return 56000;
    case TBaudRate::br57600:
        return 57600;
    case TBaudRate::br115200:
        return 115200;
    case TBaudRate::br128000:
        return 128000;
    case TBaudRate::br256000:
        return 256000;
    case TBaudRate::brCustom:
        return 0;
    }
    return 0;
}

// Counts the start bit too: 8 data bits, no parity and 1 stop bit make 10; with even parity and
// 1.5 stop bits they make 11.5, hence the double.
double BitsPerCharacter(const TDataControl& dataControl) {
    double dataBits = 8;
    switch (dataControl.DataBits) {
    case TDataBits::db4:
        dataBits = 4;
        break;
    case TDataBits::db5:
        dataBits = 5;
        break;
    case TDataBits::db6:
        dataBits = 6;
        break;
    case TDataBits::db7:
        dataBits = 7;
        break;
    case TDataBits::db8:
        dataBits = 8;
        break;
    }
    const double parityBits = dataControl.Parity == TParity::paNone ? 0 : 1;
    double stopBits = 1;
    switch (dataControl.StopBits) {
    case TStopBits::sb1:
        stopBits = 1;
        break;
    case TStopBits::sb1p5:
        stopBits = 1.5;
        break;
    case TStopBits::sb2:
        stopBits = 2;
        break;
    }
    return 1 + dataBits + parityBits + stopBits;
}

SerialComm::SerialComm(std::unique_ptr<SerialBackend> backend) : m_backend(std::move(backend)) {}

SerialComm::~SerialComm() {
    if (m_backend && m_backend->IsOpen()) {
        m_backend->Close();
    }
}

// Choosing brCustom keeps the previous BaudValue, so a switch from br9600 stays at 9600 until
// BaudValue is changed.
void SerialComm::SetBaudRate(TBaudRate rate) {
    m_baudRate = rate;
    if (rate != TBaudRate::brCustom) {
        BaudValue = BaudRateNumber(rate);
    }
}

int SerialComm::LineRate() const {
    return m_baudRate == TBaudRate::brCustom ? BaudValue : BaudRateNumber(m_baudRate);
}

// A normal return does not prove the port is open: check Connected, then LastOpenFailure for the
// reason. An exception from Apply can leave it open.
void SerialComm::Open() {
    if (Connected()) {
        throw EDeviceError(kDeviceAlreadyOpened);
    }
    m_wireSent.clear();
    m_wireReceived.clear();
    if (!m_backend->Open(DeviceName)) {
        return; // no such device or in use: stays closed, no error
    }
    // A refused setting leaves the device open; the next open click closes it first.
    m_backend->Apply(LineSettings{LineRate(), DataControl, Buffers, Timeouts});
}

OpenFailure SerialComm::LastOpenFailure() const {
    return m_backend->LastOpenFailure();
}

void SerialComm::Close() {
    if (!Connected()) {
        throw EDeviceError(kDeviceNotOpened);
    }
    m_backend->Close();
}

bool SerialComm::Connected() const {
    return m_backend->IsOpen();
}

// The deduced return type requires this definition to stand above its callers. The original
// exception is passed on even after the port is closed.
template <typename Transfer> auto SerialComm::OnOpenPort(Transfer transfer) {
    if (!Connected()) {
        throw EDeviceError(kDeviceNotOpened);
    }
    try {
        return transfer();
    } catch (const EDeviceError& error) {
        // A device that has gone away will never answer again; keeping it "open" would only
        // repeat the same error on every poll.
        if (error.DeviceLost() && m_backend->IsOpen()) {
            m_backend->Close();
        }
        throw;
    }
}

bool SerialComm::SendString(const ByteString& bytes) {
    // Cleared first, so that a write that throws does not leave the previous frame to be reported
    // as sent.
    m_wireSent.clear();
    const bool sent = OnOpenPort([&] { return m_backend->Write(bytes, Buffers.OutputTimeout); });
    m_wireSent = m_backend->LastWireBytes(true).value_or(bytes);
    return sent;
}

ByteString SerialComm::ReadString() {
    ByteString bytes = OnOpenPort([&] { return m_backend->ReadQueued(); });
    // An empty wire string still counts as the backend's report; the data stands in only when
    // there is no report at all.
    if (const auto wire = m_backend->LastWireBytes(false)) {
        m_wireReceived += *wire;
    } else {
        m_wireReceived += bytes;
    }
    // A caller that never takes them (no traffic log) must not make them grow without end.
    if (m_wireReceived.size() > kMostWireBytesKept) {
        // Drops the oldest bytes: of 70000 held, the first 4464 go and the latest 65536 stay.
        m_wireReceived.erase(0, m_wireReceived.size() - kMostWireBytesKept);
    }
    return bytes;
}

// The swap empties the record, so bytes are handed out once; RtuMaster::Transact relies on this to
// discard old ones before a request.
ByteString SerialComm::TakeWireReceived() {
    ByteString taken;
    taken.swap(m_wireReceived);
    return taken;
}

std::string SerialComm::FixedLineReason() const {
    return m_backend->FixedLineReason();
}

} // namespace rtu
