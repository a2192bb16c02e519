#include "numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace rtu {
namespace {

constexpr double kExponentFormFrom = 1e18;

std::string ToChars(double magnitude, std::chars_format format, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, format, precision);
    return std::string(buffer, result.ptr);
}

// True when `magnitude` lies exactly halfway between two neighbours with `decimals` digits.
// With magnitude = m * 2^e (m odd) that happens exactly when -e == decimals + 1: then
// magnitude * 10^decimals * 2 = m * 5^decimals is an odd integer.
bool IsExactHalf(double magnitude, int decimals) {
    if (magnitude == 0.0) {
        return false;
    }
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    while ((mantissa & 1u) == 0) {
        mantissa >>= 1;
        ++exponent;
    }
    return -exponent == decimals + 1;
}

// Adds one unit in the last place of a plain decimal text such as "4.06" -> "4.07", "9.99" ->
// "10.00".
void IncrementLastDigit(std::string& digits) {
    for (auto i = digits.size(); i-- > 0;) {
        if (digits[i] == '.') {
            continue;
        }
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

std::string FixedMagnitude(double magnitude, int decimals) {
    if (!IsExactHalf(magnitude, decimals)) {
        return ToChars(magnitude, std::chars_format::fixed, decimals);
    }
    // An exact half has exactly decimals + 1 digits, so this text is exact and ends in 5.
    std::string digits = ToChars(magnitude, std::chars_format::fixed, decimals + 1);
    digits.pop_back();
    if (decimals == 0) {
        digits.pop_back(); // the point
    }
    IncrementLastDigit(digits);
    return digits;
}

std::string ExponentMagnitude(double magnitude, int decimals) {
    std::string text = ToChars(magnitude, std::chars_format::scientific, decimals);
    for (char& c : text) {
        if (c == 'e') {
            c = 'E';
        }
    }
    return text;
}

bool IsAllZero(const std::string& digits) {
    return digits.find_first_not_of("0.") == std::string::npos;
}

} // namespace

std::string FormatFixed(double value, int decimals, int minWidth,
                        const std::string& decimalSeparator) {
    std::string text;
    if (std::isnan(value)) {
        text = "NAN";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-INF" : "INF";
    } else {
        const double magnitude = std::fabs(value);
        std::string digits = magnitude < kExponentFormFrom ? FixedMagnitude(magnitude, decimals)
                                                           : ExponentMagnitude(magnitude, decimals);
        if (std::signbit(value) && !IsAllZero(digits)) {
            text.push_back('-');
        }
        for (char c : digits) {
            if (c == '.') {
                text += decimalSeparator;
            } else {
                text += c;
            }
        }
    }
    if (static_cast<int>(text.size()) < minWidth) {
        text.insert(0, static_cast<std::size_t>(minWidth) - text.size(), ' ');
    }
    return text;
}

} // namespace rtu
