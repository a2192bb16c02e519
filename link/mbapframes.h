#pragma once

#include "protocol/bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rtu::mbap {

// Modbus TCP's application header: transaction id, protocol id 0, the length of what
// follows, the unit id; then the PDU, without a CRC (TCP has its own checks).
inline constexpr std::size_t kHeaderLength = 7;
inline constexpr std::size_t kLongestPdu = 253;

// The RTU frame (address, PDU, CRC) as an ADU with transaction id `id`; nullopt when it is no
// Modbus frame (too short, or the CRC does not match: the module's own link-mode frames).
// With `checkCrc` false the last two bytes go as the CRC whatever they are.
std::optional<ByteString> FromRtu(const ByteString& rtu, std::uint16_t id, bool checkCrc = true);

// The ADU's unit id and PDU as the RTU frame a serial line would carry, with its CRC.
ByteString ToRtu(const ByteString& adu);

std::uint16_t TransactionId(const ByteString& adu);

// Whole ADUs out of a TCP stream, whatever pieces it comes in.
class Reassembler {
public:
    struct Piece {
        ByteString wire; // the bytes as they came on the connection
        ByteString rtu;  // an ADU as its RTU frame; bytes that are no ADU as they came
        bool adu = false;
    };
    // The pieces `bytes` completes. Bytes that cannot begin an ADU (another protocol id, a
    // length no PDU has: an HTTP server's text) are passed on as they came, never as a frame.
    std::vector<Piece> Feed(const ByteString& bytes);
    void Clear() { m_buffer.clear(); }

private:
    ByteString m_buffer;
};

// A gateway's own exception for a slave that did not answer it (0x0A: no path to the unit,
// 0x0B: the unit gave no answer): on a serial line that is silence, not a module's refusal.
bool IsGatewayNoAnswer(const Reassembler::Piece& piece);

} // namespace rtu::mbap
