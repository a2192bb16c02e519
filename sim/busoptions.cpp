/*
 * Reads the text form of one extra module on the bus into DropSettings. ParseDrop cuts the text at
 * its colons and checks each piece, and the first bad piece throws, so a caller never gets
 * half-read settings.
 */
#include "sim/busoptions.h"

#include <charconv>
#include <stdexcept>

namespace rtu::sim {
namespace {

long WholeNumber(const std::string& text, long lowest, long highest, const std::string& what) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" is caught by comparing
    // `end` with the text's end. Both limits are allowed values.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < lowest || value > highest) {
        throw std::invalid_argument(what + " is a whole number from " + std::to_string(lowest) +
                                    " to " + std::to_string(highest) + ", not '" + text + "'");
    }
    return value;
}

bool IsFormat(const std::string& f) {
    // The length is tested first, which keeps the three index reads in range.
    return f.size() == 3 && (f[0] == '7' || f[0] == '8') &&
           std::string("NEO").find(f[1]) != std::string::npos && (f[2] == '1' || f[2] == '2');
}

} // namespace

DropSettings ParseDrop(const std::string& text) {
    const auto first = text.find(':');
    DropSettings drop;
    // Without a colon `first` is npos, and substr then takes the whole text.
    drop.address = static_cast<int>(WholeNumber(text.substr(0, first), 1, 247, "an address"));
    if (first == std::string::npos) {
        return drop;
    }
    const auto second = text.find(':', first + 1);
    if (second == std::string::npos) {
        throw std::invalid_argument("wants ADDRESS or ADDRESS:BAUD:FORMAT, not '" + text + "'");
    }
    LineSetting line;
    line.baud = static_cast<int>(
        WholeNumber(text.substr(first + 1, second - first - 1), 50, 4000000, "a rate"));
    // Everything after the second colon is the format, so a third colon makes it too long and is
    // refused.
    line.format = text.substr(second + 1);
    if (!IsFormat(line.format)) {
        throw std::invalid_argument("wants a format such as 8N1 or 7E2, not '" + line.format + "'");
    }
    drop.line = line;
    return drop;
}

} // namespace rtu::sim
