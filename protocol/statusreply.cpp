#include "statusreply.h"

#include "hextext.h"
#include "modbuscrc.h"
#include "numbertext.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rtu {
namespace {

constexpr int kAnalogCount = 8;
constexpr int kDigitalCount = 4;
constexpr int kFirstInputRow = 10;  // DI0..DI3 are rows 10..13
constexpr int kFirstOutputRow = 15; // DO1..DO4 are rows 15..18

bool CrcMatches(const ByteString& block) {
    const std::size_t n = block.size();
    if (n < 2) {
        return false;
    }
    return ModbusCRC(block.substr(0, n - 2)) == block.substr(n - 2);
}

// Positions below are 1-based, as the module's documentation counts them.
unsigned char At(const ByteString& block, std::size_t position) {
    return ByteAt(block, position - 1);
}

// Analog value k (1..8): IEEE single precision at positions 4k..4k+3, most significant first.
float AnalogValue(const ByteString& block, int k) {
    const auto first = static_cast<std::size_t>(4 * k);
    const std::uint32_t bits =
        (std::uint32_t{At(block, first)} << 24) | (std::uint32_t{At(block, first + 1)} << 16) |
        (std::uint32_t{At(block, first + 2)} << 8) | std::uint32_t{At(block, first + 3)};
    float value = 0;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

unsigned char DigitalInput(const ByteString& block, int i) {
    return At(block, static_cast<std::size_t>(2 * i + 35));
}

unsigned char DigitalOutput(const ByteString& block, int i) {
    return At(block, static_cast<std::size_t>(2 * i + 43));
}

} // namespace

void DecodeStatusReply(const ByteString& block, StatusTargets& targets,
                       const std::string& decimalSeparator) {
    if (!CrcMatches(block)) {
        targets.AppendLogLine(kCrcFailedLine);
        return;
    }
    // A short block with a good CRC (a relay command echoed back, say) is not a status reply.
    if (block.size() < kStatusReplyLength) {
        return;
    }

    for (int k = 1; k <= kAnalogCount; ++k) {
        const float value = AnalogValue(block, k);
        const std::string text = FormatAnalogValue(value, decimalSeparator);
        targets.AppendLogLine("AI" + std::to_string(k - 1) + "=" + text);
        targets.SetListValue(k, text);
        // A NaN has no place on a dial; the gauge keeps what it showed.
        if (!std::isnan(value)) {
            targets.SetGaugePosition(k, static_cast<double>(value));
        }
    }
    // The labels show what the gauges hold after clamping, not the decoded values.
    for (int j = 1; j <= kAnalogCount; ++j) {
        targets.SetValueLabel(j, FormatGaugeLabel(targets.GaugePosition(j), decimalSeparator));
    }

    for (int i = 1; i <= kDigitalCount; ++i) {
        const unsigned char b = DigitalInput(block, i);
        const std::string hex = StrToHexText(ByteString(1, static_cast<char>(b)));
        targets.AppendLogLine("DI" + std::to_string(i) + "=" + hex);
        targets.SetListValue(i + kFirstInputRow - 1, hex);
        // The inputs are active low: 01 darkens the LED, anything else lights it.
        targets.SetLed(i, b != 1);
    }

    for (int i = 1; i <= kDigitalCount; ++i) {
        const unsigned char b = DigitalOutput(block, i);
        const std::string hex = StrToHexText(ByteString(1, static_cast<char>(b)));
        targets.AppendLogLine("DO" + std::to_string(i) + "=" + hex);
        targets.SetListValue(i + kFirstOutputRow - 1, hex);
        targets.SetRocker(i, b == 1);
    }
}

} // namespace rtu
