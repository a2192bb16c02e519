#pragma once

#include "link/netaddress.h"
#include "link/serialcomm.h"
#include "link/tcpconnection.h"

#include <chrono>
#include <optional>
#include <string>

namespace rtu {

// A server that closes at once after the connect says why in a line of text (ser2net: "Port
// already in use"); it has this long to do so before the connection is taken as good.
inline constexpr auto kEarlyCloseWait = std::chrono::milliseconds(150);

// The common part of the network transports: the connection, its faults as a line's faults,
// and the reading of a server that refuses the client in words.
class TcpBackend : public SerialBackend {
public:
    explicit TcpBackend(NetAddress address) : m_address(std::move(address)) {}

    bool Open(const std::string& deviceName) override;
    OpenFailure LastOpenFailure() const override { return m_failure; }
    void Apply(const LineSettings& settings) override;
    void Close() override { m_connection.Close(); }
    bool IsOpen() const override { return m_connection.IsOpen(); }
    bool Write(const ByteString& bytes, std::chrono::milliseconds timeout) override;
    ByteString ReadQueued() override;

protected:
    // After the connect: false with m_failure set when the server turns the client away.
    virtual bool Greet();
    // What comes within `wait`, and whether the server closed the connection meanwhile.
    struct Received {
        ByteString bytes;
        bool closed = false;
    };
    // With `firstBytes` it returns as soon as something has come.
    Received ReceiveWithin(std::chrono::milliseconds wait, bool firstBytes = false);
    // Why a server that sent `said` and closed will not serve.
    OpenFailure RefusalOf(const ByteString& said) const;
    void Refuse(OpenFailure failure);

    NetAddress m_address;
    std::string m_name;
    TcpConnection m_connection;
    OpenFailure m_failure;
    std::size_t m_inputSize = TBuffers{}.InputSize;
    ByteString m_pending; // data that came while opening
};

} // namespace rtu
