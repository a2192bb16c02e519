/*
 * Runs a port over a TCP connection to a network server. The transport in the address picks the
 * backend; Open connects and then lets the virtual Greet decide whether the server keeps the
 * client. Bytes that arrive during that step wait in m_pending, and ReadQueued hands them out
 * before it reads the socket again. A failed open leaves its reason in m_failure, while a
 * connection lost later surfaces as the EDeviceError thrown by the connection.
 */
#include "link/tcpbackend.h"

#include "link/networkbackend.h"

#include <algorithm>
#include <cctype>

namespace rtu {

namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first line of what a server said, printable characters only.
std::string FirstLine(const ByteString& said) {
    // Line breaks before the first kept character are skipped, so "\r\nPort in use\r\nBye" gives
    // "Port in use". At 80 characters the text is cut.
    std::string line;
    for (char c : said) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r' || b == '\n') {
            if (!line.empty()) {
                break;
            }
            continue;
        }
        if (b >= 32 && b < 127) {
            line += c;
        }
        if (line.size() >= 80) {
            break;
        }
    }
    return line;
}

// A transparent server: the frames go as they are.
class RawTcpBackend : public TcpBackend {
public:
    using TcpBackend::TcpBackend;
    std::string FixedLineReason() const override {
        return "a socket:// server runs its serial side at the rate set on the server; it "
               "cannot be changed from here";
    }
};

} // namespace

std::unique_ptr<SerialBackend> MakeRfc2217Backend(const NetAddress& address);
std::unique_ptr<SerialBackend> MakeModbusTcpBackend(const NetAddress& address);

std::unique_ptr<SerialBackend> MakeNetworkBackend(const NetAddress& address) {
    switch (address.transport) {
    case NetTransport::RawTcp:
        break;
    case NetTransport::Rfc2217:
        return MakeRfc2217Backend(address);
    case NetTransport::ModbusTcp:
        return MakeModbusTcpBackend(address);
    }
    // Raw TCP leaves the switch to arrive here, as would a value that no case names.
    return std::make_unique<RawTcpBackend>(address);
}

bool TcpBackend::Open(const std::string& deviceName) {
    m_failure = {};
    m_pending.clear();
    m_name = deviceName;
    if (m_connection.IsOpen()) {
        m_failure = {OpenFailureKind::Other, "already open", {}};
        return false;
    }
    // The target is the address given to the constructor; deviceName is merely remembered.
    if (!m_connection.Connect(
            m_address.host, m_address.port,
            std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeout))) {
        m_failure = m_connection.Failure();
        return false;
    }
    return Greet();
}

bool TcpBackend::Greet() {
    // Without firstBytes a server that stays connected is listened to for the whole wait, so a
    // successful open takes about 150 ms longer than the connect. What it said is kept as line
    // data.
    Received early = ReceiveWithin(kEarlyCloseWait);
    if (early.closed) {
        Refuse(RefusalOf(early.bytes));
        return false;
    }
    m_pending = std::move(early.bytes);
    return true;
}

TcpBackend::Received TcpBackend::ReceiveWithin(std::chrono::milliseconds wait, bool firstBytes) {
    Received got;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // With firstBytes the call returns before it waits again, so a close that follows those
        // bytes is not noticed here. Less than a millisecond left rounds down to 0 and ends the
        // wait.
        if ((firstBytes && !got.bytes.empty()) || left.count() <= 0 ||
            !m_connection.WaitReadable(left)) {
            return got;
        }
        try {
            got.bytes += m_connection.ReceiveQueued(m_inputSize);
        } catch (const EDeviceError&) {
            // ReceiveQueued returns queued bytes first and throws at a later read, so the server's
            // parting words are already in got.bytes when the close is seen.
            got.closed = true;
            return got;
        }
    }
}

OpenFailure TcpBackend::RefusalOf(const ByteString& said) const {
    const std::string line = FirstLine(said);
    const std::string peer = HostPortText(m_address);
    // "Port already in use" matches in any letter case and is tested before the web server check.
    // A line starting with "HTTP/" comes next; anything else, an empty line included, becomes
    // Other.
    if (Lower(line).find("in use") != std::string::npos) {
        return {OpenFailureKind::InUse,
                "in use by another client of the server " + peer + " (it said: " + line + ")",
                {}};
    }
    if (line.rfind("HTTP/", 0) == 0) {
        return {OpenFailureKind::NotASerialServer,
                "not a serial server (" + peer + " answers as a web server: " + line + ")",
                {}};
    }
    return {OpenFailureKind::Other,
            "the server " + peer + " closed the connection at once" +
                (line.empty() ? std::string() : " (it said: " + line + ")"),
            {}};
}

void TcpBackend::Refuse(OpenFailure failure) {
    m_failure = std::move(failure);
    // Closing makes IsOpen false again; m_failure stays for LastOpenFailure.
    m_connection.Close();
}

void TcpBackend::Apply(const LineSettings& settings) {
    // The size limits each ReceiveQueued call. Zero would make it read nothing, and a negative
    // number would turn into a huge size_t.
    if (settings.buffers.InputSize <= 0) {
        throw EDeviceError(kUnableToUpdateBuffers);
    }
    m_inputSize = static_cast<std::size_t>(settings.buffers.InputSize);
}

bool TcpBackend::Write(const ByteString& bytes, std::chrono::milliseconds timeout) {
    return m_connection.Send(bytes, timeout);
}

ByteString TcpBackend::ReadQueued() {
    if (!m_pending.empty()) {
        ByteString pending;
        // The swap empties m_pending, so these bytes are delivered once; newer ones stay in the
        // socket for the next call, which keeps the order.
        pending.swap(m_pending);
        return pending;
    }
    return m_connection.ReceiveQueued(m_inputSize);
}

} // namespace rtu
