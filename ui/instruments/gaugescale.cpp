/*
 * Stateless functions that turn a value and its range into tick values, label texts and pointer
 * angles.
 */
#include "ui/instruments/gaugescale.h"

#include "protocol/numbertext.h"

namespace gaugescale {

double Clamp(double value, double min, double max) {
    // With min above max, a value over max gives max and other numbers give min.
    if (value > max) {
        return max;
    }
    if (value < min) {
        return min;
    }
    return value;
}

double MajorTickValue(double min, double max, int index) {
    // Multiply before dividing so that halves such as 0.5 on 0..5 come out exact.
    return min + (max - min) * index / (kMajorTickCount - 1);
}

std::string TickLabel(double value) {
    return rtu::FormatFixed(value, 0, 0, ".");
}

double AngleDegrees(double value, double min, double max) {
    const double span = max - min;
    // The negated test also catches a NaN span, and an empty range returns here before the
    // division by zero.
    if (!(span > 0.0)) {
        return 180.0;
    }
    return 180.0 - 180.0 * (Clamp(value, min, max) - min) / span;
}

} // namespace gaugescale
