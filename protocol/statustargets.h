#pragma once

#include <string>

namespace rtu {

// Everything a decoded status reply drives, in the order the decoder calls it. The window
// implements this; tests implement it with a recorder. Texts are UTF-8.
class StatusTargets {
public:
    virtual ~StatusTargets() = default;

    // One line of the traffic log.
    virtual void AppendLogLine(const std::string& line) = 0;
    // The value cell ("数据" column) of IO status list row `row` (0-based, section rows never).
    virtual void SetListValue(int row, const std::string& text) = 0;
    // Gauge 1..8: the gauge clamps to its range; GaugePosition reads the stored value back.
    virtual void SetGaugePosition(int gauge, double position) = 0;
    virtual double GaugePosition(int gauge) = 0;
    // Value label of gauge 1..8 (Label19..Label26).
    virtual void SetValueLabel(int gauge, const std::string& caption) = 0;
    // LED 1..4 (iLedRound1..4) and rocker switch 1..4 (iSwitchRocker1..4).
    virtual void SetLed(int led, bool active) = 0;
    virtual void SetRocker(int rocker, bool active) = 0;
};

} // namespace rtu
