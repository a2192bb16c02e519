/*
 * Keeps an analog value as the raw bits of a float in two registers: 1.0f (0x3F800000) on channel
 * 3 puts 0x3F80 in register 6 and 0 in register 7.
 */
#include "sim/registerbank.h"

#include <bit>

namespace rtu::sim {

void RegisterBank::SetAnalog(int channel, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    Set(2 * channel, static_cast<std::uint16_t>(bits >> 16));
    Set(2 * channel + 1, static_cast<std::uint16_t>(bits & 0xFFFFu));
}

float RegisterBank::Analog(int channel) const {
    const std::uint32_t bits =
        (static_cast<std::uint32_t>(Get(2 * channel)) << 16) | Get(2 * channel + 1);
    return std::bit_cast<float>(bits);
}

} // namespace rtu::sim
