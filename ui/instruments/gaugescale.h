#pragma once

#include <string>

// The arithmetic of a 180-degree dial, apart from any drawing.
namespace gaugescale {

inline constexpr int kMajorTickCount = 11;

// The pointer stays inside the range; the range is not checked for min <= max.
double Clamp(double value, double min, double max);

// Value of major tick `index` (0..10), a tenth of the range apart.
double MajorTickValue(double min, double max, int index);

// A tick label: zero decimals, an exact half rounded away from zero, never "-0".
std::string TickLabel(double value);

// Angle in degrees, counter-clockwise from the right end: 180 at min, 90 at mid, 0 at max.
double AngleDegrees(double value, double min, double max);

} // namespace gaugescale
