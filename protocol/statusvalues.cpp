#include "statusvalues.h"

#include "modbuscrc.h"
#include "statusreply.h"

#include <cstring>

namespace rtu {
namespace {

// Positions below are 1-based, as the module's documentation counts them.
std::uint8_t At(const ByteString& block, std::size_t position) {
    return ByteAt(block, position - 1);
}

} // namespace

bool HasValidCrc(const ByteString& block) {
    const std::size_t n = block.size();
    // The size is unsigned, so n - 2 would wrap around for a shorter block.
    if (n < 2) {
        return false;
    }
    return ModbusCRC(block.substr(0, n - 2)) == block.substr(n - 2);
}

// IEEE single precision at positions 4k..4k+3, most significant byte first.
float AnalogValue(const ByteString& block, int k) {
    // Channel 1 starts at position 4 (offset 3); channel 8 ends at position 35.
    const auto first = static_cast<std::size_t>(4 * k);
    const std::uint32_t bits =
        (std::uint32_t{At(block, first)} << 24) | (std::uint32_t{At(block, first + 1)} << 16) |
        (std::uint32_t{At(block, first + 2)} << 8) | std::uint32_t{At(block, first + 3)};
    float value = 0;
    static_assert(sizeof value == sizeof bits);
    // Copies the bit pattern; a cast would convert the integer's numeric value instead.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint8_t DigitalInputByte(const ByteString& block, int i) {
    // Inputs 1 to 4 sit at positions 37, 39, 41 and 43.
    return At(block, static_cast<std::size_t>(2 * i + 35));
}

std::uint8_t DigitalOutputByte(const ByteString& block, int i) {
    // Outputs 1 to 4 sit at positions 45, 47, 49 and 51; in a 53-byte reply the CRC follows.
    return At(block, static_cast<std::size_t>(2 * i + 43));
}

std::optional<StatusValues> ParseStatusValues(const ByteString& block) {
    if (block.size() < kStatusReplyLength || !HasValidCrc(block)) {
        return std::nullopt;
    }
    StatusValues values;
    for (int k = 1; k <= kAnalogInputs; ++k) {
        values.analog[static_cast<std::size_t>(k - 1)] = AnalogValue(block, k);
    }
    for (int i = 1; i <= kDigitalInputs; ++i) {
        values.inputs[static_cast<std::size_t>(i - 1)] = DigitalInputByte(block, i);
    }
    for (int i = 1; i <= kRelays; ++i) {
        values.outputs[static_cast<std::size_t>(i - 1)] = DigitalOutputByte(block, i);
    }
    return values;
}

} // namespace rtu
