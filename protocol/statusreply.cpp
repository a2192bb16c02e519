#include "statusreply.h"

#include "hextext.h"
#include "modbuscrc.h"
#include "numbertext.h"
#include "statusvalues.h"

#include <cmath>

namespace rtu {
namespace {

constexpr int kFirstInputRow = 10;  // DI0..DI3 are rows 10..13
constexpr int kFirstOutputRow = 15; // DO1..DO4 are rows 15..18

} // namespace

void DecodeStatusReply(const ByteString& block, StatusTargets& targets,
                       const std::string& decimalSeparator) {
    if (!HasValidCrc(block)) {
        targets.AppendLogLine(kCrcFailedLine);
        return;
    }
    // A short block with a good CRC (a relay command echoed back, say) is not a status reply.
    if (block.size() < kStatusReplyLength) {
        return;
    }

    for (int k = 1; k <= kAnalogInputs; ++k) {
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
    for (int j = 1; j <= kAnalogInputs; ++j) {
        targets.SetValueLabel(j, FormatGaugeLabel(targets.GaugePosition(j), decimalSeparator));
    }

    for (int i = 1; i <= kDigitalInputs; ++i) {
        const unsigned char b = DigitalInputByte(block, i);
        const std::string hex = StrToHexText(ByteString(1, static_cast<char>(b)));
        targets.AppendLogLine("DI" + std::to_string(i) + "=" + hex);
        targets.SetListValue(i + kFirstInputRow - 1, hex);
        // The inputs are active low: 01 darkens the LED, anything else lights it.
        targets.SetLed(i, !IsSetRegister(b));
    }

    for (int i = 1; i <= kRelays; ++i) {
        const unsigned char b = DigitalOutputByte(block, i);
        const std::string hex = StrToHexText(ByteString(1, static_cast<char>(b)));
        targets.AppendLogLine("DO" + std::to_string(i) + "=" + hex);
        targets.SetListValue(i + kFirstOutputRow - 1, hex);
        targets.SetRocker(i, IsSetRegister(b));
    }
}

} // namespace rtu
