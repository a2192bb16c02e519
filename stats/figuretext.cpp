/*
 * Formats figures and names as text for display, with a dash in place of a number that is NaN or
 * infinite. The conversions use std::to_chars, so the decimal point does not change with the
 * locale.
 */
#include "stats/figuretext.h"

#include <array>
#include <charconv>
#include <cmath>

namespace rtu::stats {

std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "-";
    }
    std::array<char, 64> text{};
    // to_chars writes no terminating zero; the returned end pointer sets the length.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::fixed, decimals)
                         .ptr;
    return std::string(text.data(), end);
}

std::string Percent(double share, int decimals) {
    // Checked here as well, so that a missing share reads "-" and not "- %".
    return std::isfinite(share) ? Fixed(share * 100.0, decimals) + " %" : "-";
}

std::string Significant(double value, int digits) {
    if (!std::isfinite(value)) {
        return "-";
    }
    std::array<char, 64> text{};
    // Here the precision counts significant digits: with 3, 0.0012345 gives 0.00123 and 1234567
    // gives 1.23e+06.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::general, digits)
                         .ptr;
    return std::string(text.data(), end);
}

std::string ChannelName(int channel) {
    return "AIN" + std::to_string(channel);
}

std::string HtmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the ampersands of inserted entities are not escaped again.
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace rtu::stats
