/*
 * Translates between serial Modbus frames, which end in a CRC, and Modbus TCP frames, which begin
 * with a header instead. The Reassembler buffers stream bytes across calls, cuts whole frames out
 * by their length field and hands each on in both forms.
 */
#include "link/mbapframes.h"

#include "protocol/modbuscrc.h"

namespace rtu::mbap {

namespace {

// High byte first; the caller makes sure that both bytes are there.
std::uint16_t Word(const ByteString& s, std::size_t at) {
    return static_cast<std::uint16_t>((ByteAt(s, at) << 8) | ByteAt(s, at + 1));
}

void AppendWord(ByteString& s, std::uint16_t value) {
    s += static_cast<char>(value >> 8);
    s += static_cast<char>(value & 0xFF);
}

} // namespace

std::optional<ByteString> FromRtu(const ByteString& rtu, std::uint16_t id, bool checkCrc) {
    // Unit id, function code, CRC at the least.
    if (rtu.size() < 4 || rtu.size() - 3 > kLongestPdu) {
        return std::nullopt;
    }
    const ByteString body = rtu.substr(0, rtu.size() - 2);
    if (checkCrc && ModbusCRC(body) != rtu.substr(rtu.size() - 2)) {
        return std::nullopt;
    }
    ByteString adu;
    AppendWord(adu, id);
    AppendWord(adu, 0);
    // The length counts unit id and PDU: an 8-byte serial frame gives 6, and 12 bytes in all.
    AppendWord(adu, static_cast<std::uint16_t>(body.size()));
    adu += body;
    return adu;
}

ByteString ToRtu(const ByteString& adu) {
    // The header's last byte is the unit id, which also opens the serial frame, so the copy starts
    // there.
    ByteString body = adu.substr(kHeaderLength - 1);
    body += ModbusCRC(body);
    return body;
}

std::uint16_t TransactionId(const ByteString& adu) {
    return adu.size() >= 2 ? Word(adu, 0) : 0;
}

std::vector<Reassembler::Piece> Reassembler::Feed(const ByteString& bytes) {
    m_buffer += bytes;
    std::vector<Piece> pieces;
    while (m_buffer.size() >= kHeaderLength) {
        const std::uint16_t protocol = Word(m_buffer, 2);
        const std::uint16_t length = Word(m_buffer, 4);
        if (protocol != 0 || length < 2 || length > kLongestPdu + 1) {
            // No frame boundary can be found in such bytes, so the whole buffer goes out and the
            // next Feed starts empty.
            pieces.push_back({m_buffer, m_buffer, false});
            m_buffer.clear();
            break;
        }
        // The length field counts from the unit id, so the six bytes before it are added.
        const std::size_t whole = kHeaderLength - 1 + length;
        if (m_buffer.size() < whole) {
            break;
        }
        const ByteString adu = m_buffer.substr(0, whole);
        m_buffer.erase(0, whole);
        pieces.push_back({adu, ToRtu(adu), true});
    }
    return pieces;
}

bool IsGatewayNoAnswer(const Reassembler::Piece& piece) {
    constexpr unsigned char kExceptionBit = 0x80;
    constexpr unsigned char kPathUnavailable = 0x0A;
    constexpr unsigned char kTargetNoResponse = 0x0B;
    const ByteString& adu = piece.wire;
    // The size is tested before bytes 7 and 8, the function code and the exception code, are read.
    if (!piece.adu || adu.size() != kHeaderLength + 2 || (ByteAt(adu, 7) & kExceptionBit) == 0) {
        return false;
    }
    const unsigned char code = ByteAt(adu, 8);
    return code == kPathUnavailable || code == kTargetNoResponse;
}

} // namespace rtu::mbap
