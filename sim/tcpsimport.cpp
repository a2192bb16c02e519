/*
 * Carries the simulated module's RTU frames over a TCP connection, either unchanged or wrapped as
 * Modbus TCP. Receive both accepts a client and reads from it, so it has to be called repeatedly;
 * Send drops its bytes while nobody is connected. In Modbus TCP mode the two share a queue of
 * transaction ids, filled by requests and emptied by replies.
 */
#include "sim/tcpsimport.h"

#include "link/serialcomm.h"

#include <algorithm>

namespace rtu::sim {

namespace {
constexpr std::size_t kMostRead = 4096;
constexpr auto kSendTimeout = std::chrono::milliseconds(1000);
} // namespace

TcpSimPort::TcpSimPort(const std::string& host, int port, bool modbusTcp)
    : m_host(host), m_modbusTcp(modbusTcp) {
    m_listener.Listen(host, port);
}

std::string TcpSimPort::Describe() const {
    // A colon in the host marks an IPv6 address; the brackets keep it apart from the port.
    const bool ipv6 = m_host.find(':') != std::string::npos;
    return std::string(m_modbusTcp ? "modbus-tcp://" : "socket://") +
           (ipv6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_listener.Port());
}

ByteString TcpSimPort::Receive(std::chrono::microseconds wait) {
    // Rounded up, and never below 1 ms: 200 us waits 1 ms, 1500 us waits 2 ms.
    const auto waitMs = std::max<std::chrono::milliseconds>(
        std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(wait));
    if (!m_client) {
        m_client = m_listener.Accept(waitMs);
        // Half a frame or an unanswered id from the previous client must not reach the next one.
        m_reassembler.Clear();
        m_transactions.clear();
        return {};
    }
    if (!m_client->WaitReadable(waitMs)) {
        return {};
    }
    ByteString bytes;
    try {
        bytes = m_client->ReceiveQueued(kMostRead);
    } catch (const EDeviceError&) {
        m_client.reset(); // the client went: wait for the next
        return {};
    }
    if (!m_modbusTcp) {
        return bytes;
    }
    ByteString frames;
    for (const mbap::Reassembler::Piece& piece : m_reassembler.Feed(bytes)) {
        if (piece.adu) {
            m_transactions.push_back(mbap::TransactionId(piece.wire));
            frames += piece.rtu;
        }
    }
    return frames;
}

void TcpSimPort::Send(const ByteString& bytes) {
    if (!m_client) {
        return;
    }
    ByteString out = bytes;
    if (m_modbusTcp) {
        // The reply takes the oldest waiting id, or 0 when none waits.
        const std::uint16_t id = m_transactions.empty() ? 0 : m_transactions.front();
        if (!m_transactions.empty()) {
            m_transactions.pop_front();
        }
        // The reply's own CRC is TCP's business now; a reply too short for a PDU goes nowhere.
        const auto adu = mbap::FromRtu(bytes, id, false);
        if (!adu) {
            return;
        }
        out = *adu;
    }
    try {
        m_client->Send(out, kSendTimeout);
    } catch (const EDeviceError&) {
        m_client.reset();
    }
}

} // namespace rtu::sim
