#pragma once

#include <string>

namespace rtu::check {

// Inclusive limits of an analog input, with the unit its readings are shown in and the marginal
// band: a reading within `marginalPercent` of the window (high - low) of either limit still
// passes, marked marginal. 0: no band, as plans written before bands mean.
struct AnalogLimits {
    double low = 0.0;
    double high = 0.0;
    std::string unit{};           // "V", "mA"; empty: none
    double marginalPercent = 0.0; // 0 .. below 50
};
inline constexpr double kWidestMarginalPercent = 50.0; // a band at each end: below half

} // namespace rtu::check
