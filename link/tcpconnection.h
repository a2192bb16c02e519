#pragma once

#include "link/serialcomm.h"
#include "protocol/bytes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace rtu {

// A connect gives up after this, not after the system's two minutes.
inline constexpr auto kConnectTimeout = std::chrono::seconds(3);

// One TCP connection, non-blocking, on POSIX sockets or Winsock. Keep-alive is on with short
// times, so that a peer switched off without a close is found within seconds even while
// nothing is sent; Nagle is off, a frame goes out at once.
class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Connects to HOST:PORT within `timeout`; false with Failure() saying why (unknown host,
    // refused, timed out), in English.
    bool Connect(const std::string& host, int port, std::chrono::milliseconds timeout);
    const OpenFailure& Failure() const { return m_failure; }

    bool IsOpen() const;
    void Close();

    // Sends every byte within `timeout`; false if some stayed unsent. Throws EDeviceError
    // (device lost) when the connection is broken.
    bool Send(const ByteString& bytes, std::chrono::milliseconds timeout);
    // What has come, at most `most` bytes, at once. Throws EDeviceError (device lost) when the
    // peer has closed the connection or it has broken.
    ByteString ReceiveQueued(std::size_t most);
    // Waits up to `wait` for something to read (or a close); true if there is.
    bool WaitReadable(std::chrono::milliseconds wait);

    // Text for the operator: "HOST:PORT".
    const std::string& Peer() const { return m_peer; }

private:
    friend class TcpListener;
    std::string ClosedText() const;
    // Why a send or a read found the connection broken.
    std::string BrokenText(int error) const;
    std::intptr_t m_socket = -1;
    std::string m_peer;
    OpenFailure m_failure;
};

// A listening socket that takes one connection at a time (the virtual module's server side).
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on HOST:PORT (port 0: one the system picks); throws std::runtime_error.
    void Listen(const std::string& host, int port);
    // The port it listens on.
    int Port() const { return m_port; }
    // A connection that has come within `wait`, or null.
    std::unique_ptr<TcpConnection> Accept(std::chrono::milliseconds wait);

private:
    std::intptr_t m_socket = -1;
    int m_port = 0;
};

} // namespace rtu
