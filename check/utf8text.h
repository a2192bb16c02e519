#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rtu::check {

// UTF-8 read strictly (no overlong forms, no surrogates, nothing above U+10FFFF): what the
// records are written in and what a file or a scan must be to be taken.

struct Utf8Character {
    std::uint32_t code = 0;
    std::size_t bytes = 0; // 0: no well-formed character starts here
};
// The character that starts at `at` of `text`.
Utf8Character Utf8CharacterAt(std::string_view text, std::size_t at);

// The offset of the first byte that is no part of well-formed UTF-8; none when all of it is.
std::optional<std::size_t> FirstNonUtf8Byte(std::string_view text);

// The byte-order mark a spreadsheet puts at the start of a UTF-8 file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

} // namespace rtu::check
