/*
 * Writes bytes as hex text: 0x0A becomes "0A", and in a list each byte takes three characters, its
 * trailing blank included.
 */
#include "hextext.h"

namespace rtu {
namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

std::string ByteToHex(unsigned char value) {
    return {kHexDigits[value / 16], kHexDigits[value % 16]};
}

std::string StrToHexText(const ByteString& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (unsigned char b : bytes) {
        text += kHexDigits[b / 16];
        text += kHexDigits[b % 16];
        text += ' ';
    }
    return text;
}

} // namespace rtu
