/*
 * Decodes one UTF-8 character at a time and, by stepping over whole characters, finds where a text
 * stops being well formed. The offset to decode at must lie inside the text, as the lead byte is
 * read unchecked.
 */
#include "check/utf8text.h"

namespace rtu::check {

Utf8Character Utf8CharacterAt(std::string_view text, std::size_t at) {
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return {};
    }
    // Checked before the loop, which would otherwise read past the end of a character cut short.
    if (at + length > text.size()) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return {};
        }
        // Each continuation byte adds six bits: "°" is C2 B0, so 0x02 << 6 | 0x30 = 0xB0.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below the 0x800 of three bytes: an overlong form, caught only here.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
    }
    return {code, length};
}

std::optional<std::size_t> FirstNonUtf8Byte(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // ASCII runs are most of a results file: skipped a byte at a time without decoding.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const Utf8Character c = Utf8CharacterAt(text, at);
        // Stepping on by 0 bytes would loop forever.
        if (c.bytes == 0) {
            return at;
        }
        at += c.bytes;
    }
    return std::nullopt;
}

} // namespace rtu::check
