#pragma once

#include <string>

namespace rtu {

// Fixed notation with `decimals` digits after the separator, padded on the left with blanks
// to `minWidth`. Exact halves round away from zero (printf rounds them to even), a value that
// rounds to zero carries no minus sign, infinities and NaN read INF, -INF and NAN.
// Magnitudes of 1e18 and more are written in exponent form, e.g. 1.000E+18.
std::string FormatFixed(double value, int decimals, int minWidth,
                        const std::string& decimalSeparator);

// "%5.3f": the log line and list cell text of an analog value.
inline std::string FormatAnalogValue(double v, const std::string& sep) {
    return FormatFixed(v, 3, 5, sep);
}

// "%.2f": the value label text of a gauge position.
inline std::string FormatGaugeLabel(double v, const std::string& sep) {
    return FormatFixed(v, 2, 0, sep);
}

} // namespace rtu
