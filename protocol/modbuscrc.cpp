/*
 * Computes a CRC one byte at a time through a table, and gives it as a number or as the two bytes
 * that end a frame.
 */
#include "modbuscrc.h"

#include <array>

namespace rtu {
namespace {

// Entry i is what eight reflected steps with 0xA001 make of i; built by the compiler.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[255] == 0x4040);

} // namespace

std::uint16_t ModbusCRC16(const ByteString& data) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char b : data) {
        // One lookup replaces eight single-bit steps. A first byte of 0x00 picks entry 0xFF:
        // 0x4040 ^ 0x00FF = 0x40BF. Empty data leaves 0xFFFF.
        crc = static_cast<std::uint16_t>(kCrcTable[(b ^ crc) & 0xFFu] ^ (crc >> 8));
    }
    return crc;
}

ByteString ModbusCRC(const ByteString& data) {
    const std::uint16_t crc = ModbusCRC16(data);
    ByteString result(2, '\0');
    // A CRC of 0x40BF is stored as 0xBF, 0x40.
    result[0] = static_cast<char>(crc & 0xFFu);
    result[1] = static_cast<char>(crc >> 8);
    return result;
}

} // namespace rtu
