#pragma once

#include "bytes.h"
#include "channels.h"

#include <array>
#include <cstdint>
#include <optional>

namespace rtu {

// The sixteen channels of one status reply, as numbers rather than texts: for the programs
// and records that judge or keep values (health, trend, CSV, the production check).
struct StatusValues {
    std::array<float, kAnalogInputs> analog{};         // AIN0..AIN7
    std::array<std::uint8_t, kDigitalInputs> inputs{}; // DI0..DI3, the register's low byte
    std::array<std::uint8_t, kRelays> outputs{};       // DO1..DO4, the register's low byte
};

// The module's one sense of a digital register: set when its low byte is 1, whatever else it
// holds. The status list, the instruments, the records and the check's relay restore take it.
constexpr bool IsSetRegister(std::uint8_t lowByte) {
    return lowByte == 1;
}

// True when the block's last two bytes are the Modbus CRC of the rest.
bool HasValidCrc(const ByteString& block);

// The values of a block with a valid CRC that is at least a status reply long; nothing else.
std::optional<StatusValues> ParseStatusValues(const ByteString& block);

// Field readers of a status reply, 1-based channel numbers; the block must be long enough.
float AnalogValue(const ByteString& block, int k);              // k = 1..8
std::uint8_t DigitalInputByte(const ByteString& block, int i);  // i = 1..4
std::uint8_t DigitalOutputByte(const ByteString& block, int i); // i = 1..4

} // namespace rtu
