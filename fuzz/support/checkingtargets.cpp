/*
 * Takes the decoder's output in the place of a window and checks it: an index out of bounds, an
 * empty text or a NaN goes to Require, which aborts the run. Of the values passed in, only gauge
 * positions are kept, so GaugePosition returns what SetGaugePosition last stored, or 0 before
 * that.
 */
#include "checkingtargets.h"

#include "require.h"

#include <algorithm>
#include <cmath>

namespace fuzz {

namespace {

void RequireIndex(int value, int low, int high) {
    Require(value >= low && value <= high, "the decoder addresses a list row, gauge, LED or "
                                           "rocker switch that exists");
}

} // namespace

void CheckingTargets::AppendLogLine(const std::string& line) {
    ++lines;
    Require(!line.empty(), "no empty line in the traffic log");
}

void CheckingTargets::SetListValue(int row, const std::string& text) {
    RequireIndex(row, 1, 18);
    Require(!text.empty(), "no empty value cell");
}

void CheckingTargets::SetGaugePosition(int gauge, double position) {
    RequireIndex(gauge, 1, 8);
    // Checked ahead of the clamp, which cannot bring a NaN into range. A position of 25.0 is
    // stored as 20.0.
    Require(!std::isnan(position), "a NaN never reaches a gauge");
    // The gauge clamps to its range, as the window's does.
    m_positions[static_cast<std::size_t>(gauge - 1)] = std::clamp(position, 0.0, 20.0);
}

double CheckingTargets::GaugePosition(int gauge) {
    RequireIndex(gauge, 1, 8);
    return m_positions[static_cast<std::size_t>(gauge - 1)];
}

void CheckingTargets::SetValueLabel(int gauge, const std::string& caption) {
    RequireIndex(gauge, 1, 8);
    Require(!caption.empty(), "no empty gauge label");
}

void CheckingTargets::SetLed(int led, bool) {
    RequireIndex(led, 1, 4);
}

void CheckingTargets::SetRocker(int rocker, bool) {
    RequireIndex(rocker, 1, 4);
}

} // namespace fuzz
