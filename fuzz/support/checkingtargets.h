#pragma once

#include "protocol/statustargets.h"

#include <array>
#include <string>

namespace fuzz {

// What a decoded reply drives, checked on the way: every index in its range, no NaN on a gauge,
// no empty log line. Counts the decoder's log lines.
class CheckingTargets : public rtu::StatusTargets {
public:
    int lines = 0;

    void AppendLogLine(const std::string& line) override;
    void SetListValue(int row, const std::string& text) override;
    void SetGaugePosition(int gauge, double position) override;
    double GaugePosition(int gauge) override;
    void SetValueLabel(int gauge, const std::string& caption) override;
    void SetLed(int led, bool active) override;
    void SetRocker(int rocker, bool active) override;

private:
    std::array<double, 8> m_positions{};
};

} // namespace fuzz
