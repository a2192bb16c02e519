#pragma once

#include "link/mbapframes.h"
#include "link/tcpconnection.h"
#include "sim/simport.h"

#include <deque>
#include <memory>
#include <string>

namespace rtu::sim {

// The module behind a TCP port, one client at a time: its RTU frames byte for byte (as a
// transparent serial server passes them), or as Modbus TCP (as a gateway serves them). A client
// that goes is no lost line: the next one is served.
class TcpSimPort : public SimPort {
public:
    // Throws std::runtime_error when it cannot listen there.
    TcpSimPort(const std::string& host, int port, bool modbusTcp);

    ByteString Receive(std::chrono::microseconds wait) override;
    void Send(const ByteString& bytes) override;
    std::string Describe() const override;

private:
    std::string m_host;
    bool m_modbusTcp = false;
    TcpListener m_listener;
    std::unique_ptr<TcpConnection> m_client;
    mbap::Reassembler m_reassembler;
    std::deque<std::uint16_t> m_transactions; // of the requests not yet answered
};

} // namespace rtu::sim
