// modbus-tcp://HOST[:PORT]: each RTU frame as an MBAP request to a gateway, the unit id the
// slave address; the answers come back as the RTU frames a serial line would carry, their CRC
// made here, so that everything above reads them as it reads a line.
#include "link/mbapframes.h"
#include "link/tcpbackend.h"

namespace rtu {

namespace {

class ModbusTcpBackend : public TcpBackend {
public:
    using TcpBackend::TcpBackend;

    bool Open(const std::string& deviceName) override {
        m_reassembler.Clear();
        m_wireSent.reset();
        m_wireRead.reset();
        if (!TcpBackend::Open(deviceName)) {
            return false;
        }
        // What came before any request is no answer; it is kept as bytes that are no frame.
        m_early = m_pending;
        m_pending.clear();
        return true;
    }

    bool Write(const ByteString& bytes, std::chrono::milliseconds timeout) override {
        const auto adu = mbap::FromRtu(bytes, static_cast<std::uint16_t>(m_transaction + 1));
        if (!adu) {
            // The module's link-mode frames have no Modbus TCP form: nothing goes.
            m_wireSent = ByteString();
            return true;
        }
        ++m_transaction;
        m_wireSent = *adu;
        return m_connection.Send(*adu, timeout);
    }

    ByteString ReadQueued() override {
        ByteString raw;
        raw.swap(m_early);
        raw += m_connection.ReceiveQueued(m_inputSize);
        ByteString frames;
        ByteString wire;
        for (const mbap::Reassembler::Piece& piece : m_reassembler.Feed(raw)) {
            wire += piece.wire;
            if (!mbap::IsGatewayNoAnswer(piece)) {
                frames += piece.rtu;
            }
        }
        m_wireRead = wire;
        return frames;
    }

    std::optional<ByteString> LastWireBytes(bool sent) const override {
        return sent ? m_wireSent : m_wireRead;
    }

    std::string FixedLineReason() const override {
        return "a Modbus TCP gateway's serial side is set on the gateway; it cannot be changed "
               "from here";
    }

private:
    mbap::Reassembler m_reassembler;
    std::uint16_t m_transaction = 0;
    std::optional<ByteString> m_wireSent;
    std::optional<ByteString> m_wireRead;
    ByteString m_early;
};

} // namespace

std::unique_ptr<SerialBackend> MakeModbusTcpBackend(const NetAddress& address) {
    return std::make_unique<ModbusTcpBackend>(address);
}

} // namespace rtu
