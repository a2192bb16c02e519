// What a network server sends, in any pieces: the Telnet decoder of an rfc2217:// port and the
// MBAP reassembler of a modbus-tcp:// port. The first byte chooses the piece length.
//
// Properties:
// - Telnet: the data never holds more bytes than came, and the same bytes give the same data
//   whatever the pieces;
// - MBAP: every piece taken for an answer is a whole ADU (protocol 0, its length as its header
//   says) whose RTU form has a good CRC; bytes that are no ADU come out as they came; nothing
//   comes out that did not come in, and no byte twice.
#include "link/mbapframes.h"
#include "link/telnetcodec.h"
#include "protocol/statusvalues.h"
#include "support/require.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t pieceLength = 1 + data[0] % 16;
    const rtu::ByteString bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    rtu::telnet::Decoder whole;
    const rtu::ByteString all = whole.Feed(bytes);
    rtu::telnet::Decoder pieces;
    rtu::ByteString pieced;
    rtu::mbap::Reassembler reassembler;
    rtu::ByteString wire;
    for (std::size_t at = 0; at < bytes.size(); at += pieceLength) {
        const rtu::ByteString piece = bytes.substr(at, pieceLength);
        pieced += pieces.Feed(piece);
        for (const auto& out : reassembler.Feed(piece)) {
            wire += out.wire;
            if (out.adu) {
                fuzz::Require(out.wire.size() >= rtu::mbap::kHeaderLength + 1 &&
                                  rtu::ByteAt(out.wire, 2) == 0 && rtu::ByteAt(out.wire, 3) == 0,
                              "an answer is a whole ADU of protocol 0");
                const std::size_t length =
                    (static_cast<std::size_t>(rtu::ByteAt(out.wire, 4)) << 8) |
                    rtu::ByteAt(out.wire, 5);
                fuzz::Require(out.wire.size() == 6 + length, "an ADU is as long as it says");
                fuzz::Require(rtu::HasValidCrc(out.rtu), "an answer's RTU form has a good CRC");
            } else {
                fuzz::Require(out.rtu == out.wire, "bytes that are no ADU come out as they came");
            }
        }
    }
    fuzz::Require(all.size() <= bytes.size(), "Telnet data is never more than came");
    fuzz::Require(pieced == all, "Telnet data does not depend on the pieces");
    fuzz::Require(wire.size() <= bytes.size() && bytes.compare(0, wire.size(), wire) == 0,
                  "MBAP passes on what came, in order, each byte once");
    return 0;
}
