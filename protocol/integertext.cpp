/*
 * Converts typed text to a 32-bit integer, or to nothing when it does not fit the form.
 * TextToInt32 skips the blanks, chooses the base by the prefix and hands the rest to HexDigits or
 * DecimalDigits, which accept it only if it is digits to the end.
 */
#include "integertext.h"

#include <cstddef>

namespace rtu {
namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The index must lie inside the text. A "0" without an x after it is no prefix, so "012" is read
// as decimal 12.
bool IsHexPrefixAt(const std::string& text, std::size_t i) {
    const char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
        return true;
    }
    return c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
}

std::optional<std::int32_t> HexDigits(const std::string& text, std::size_t i) {
    if (i == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is,
        // and leading zeros do no harm.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    // The digits are a bit pattern: $FFFFFFFF is -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> DecimalDigits(const std::string& text, std::size_t i, bool negative) {
    if (i == text.size()) {
        return std::nullopt;
    }
    // One more than INT32_MAX is allowed for the most negative value.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    const auto magnitude = static_cast<std::int64_t>(value);
    // Negated in 64 bits, because 2147483648 has no positive form in 32.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace

std::optional<std::int32_t> TextToInt32(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    if (IsHexPrefixAt(text, i)) {
        return HexDigits(text, i + (text[i] == '0' ? 2 : 1));
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    // A sign rules out hexadecimal: "-$10" comes here and is refused at the "$".
    return DecimalDigits(text, i, negative);
}

} // namespace rtu
