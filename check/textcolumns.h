#pragma once

#include "check/utf8text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtu::check {

// The terminal columns a UTF-8 text takes, for tables padded with blanks: one per character
// ("°C" two, not three bytes), two for the wide East Asian ones ("读取" four).
inline std::size_t ColumnsOf(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Character character = Utf8CharacterAt(text, i);
        const std::uint32_t c = character.code;
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6);
        columns += character.bytes > 0 && wide ? 2 : 1;
        i += character.bytes > 0 ? character.bytes : 1; // a stray byte as one column
    }
    return columns;
}

} // namespace rtu::check
