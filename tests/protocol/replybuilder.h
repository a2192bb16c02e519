/*
 * Makes status replies for tests, either from chosen values through ReplyBuilder or as the fixed
 * WorkedReply, and converts bytes to and from hex text. Build() reads its fields without changing
 * them, so one builder can give several replies.
 */
#pragma once

#include "protocol/bytes.h"
#include "protocol/modbuscrc.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstring>

inline rtu::ByteString FromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(QByteArray(hex));
    return rtu::ByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline QByteArray ToHex(const rtu::ByteString& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex(' ').toUpper();
}

// A status reply with the given analog values and 16-bit input/output registers.
struct ReplyBuilder {
    std::array<float, 8> analog{};
    std::array<std::uint16_t, 4> inputs{};
    std::array<std::uint16_t, 4> outputs{};
    unsigned char address = 1;
    unsigned char function = 3;

    rtu::ByteString Build() const {
        rtu::ByteString s;
        s += static_cast<char>(address);
        s += static_cast<char>(function);
        // The byte count: 8 floats of 4 bytes and 8 registers of 2 bytes make 48, or 0x30.
        s += static_cast<char>(0x30);
        for (float v : analog) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            // Most significant byte first on any host: 12.5 has the bits 0x41480000 and goes out
            // as 41 48 00 00.
            for (int shift = 24; shift >= 0; shift -= 8) {
                s += static_cast<char>((bits >> shift) & 0xFFu);
            }
        }
        for (const auto& regs : {inputs, outputs}) {
            for (std::uint16_t r : regs) {
                s += static_cast<char>(r >> 8);
                s += static_cast<char>(r & 0xFFu);
            }
        }
        // The CRC covers everything before it; 3 + 48 + 2 bytes give 53.
        return s + rtu::ModbusCRC(s);
    }
};

// The 53-byte example reply that documents the module's status layout.
inline rtu::ByteString WorkedReply() {
    return FromHex("01 03 30 3F 80 00 00 41 48 00 00 3D CC CC CD 40 82 00 00 3E 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 01 00 00 01 00 00 02 00 01 00 00 00 00 00 01 A2 "
                   "95");
}
