/*
 * Builds the frames sent to the module. Modbus requests are put together from address and body,
 * and WithCrc comes last because the CRC covers everything before it; the two mode frames are
 * fixed bytes and bypass it.
 */
#include "frames.h"

#include "answermatch.h"
#include "modbuscrc.h"

namespace rtu {
namespace {

ByteString WithCrc(ByteString body) {
    body += ModbusCRC(body);
    return body;
}

char AddressByte(std::int32_t slaveAddress) {
    // Only the low byte goes on the wire; no range check (300 -> 0x2C, -1 -> 0xFF).
    return static_cast<char>(static_cast<std::uint32_t>(slaveAddress) & 0xFFu);
}

// Takes a list because a text literal would end at its first zero byte.
ByteString Bytes(std::initializer_list<unsigned char> values) {
    ByteString s;
    for (unsigned char v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

} // namespace

ByteString ReadAllRequest(std::int32_t slaveAddress) {
    ByteString body(1, AddressByte(slaveAddress));
    body += Bytes({kReadRegistersFunction, 0x00, 0x00, 0x00, 0x18});
    return WithCrc(body);
}

ByteString RelayCommand(std::int32_t slaveAddress, int relay, RelayState state) {
    ByteString body(1, AddressByte(slaveAddress));
    // Relay 1 gives register 0x14 (20), relay 4 gives 0x17 (23); the range is left to the caller.
    const auto registerLow = static_cast<unsigned char>(0x13 + relay);
    const auto value = static_cast<unsigned char>(state == RelayState::On ? 1 : 0);
    body += Bytes({kWriteRegistersFunction, 0x00, registerLow, 0x00, 0x01, 0x02, 0x00, value});
    return WithCrc(body);
}

const ByteString& LocalModeFrame() {
    // The first eight bytes add up to 0x235, of which the last byte holds 0x35.
    static const ByteString frame = Bytes({0xAA, 0x55, 0x00, 0x05, 0xE0, 0x50, 0x00, 0x01, 0x35});
    return frame;
}

const ByteString& DataCenterModeFrame() {
    static const ByteString frame = Bytes({0xAA, 0x55, 0x00, 0x05, 0xE0, 0x50, 0x01, 0x01, 0x36});
    return frame;
}

} // namespace rtu
