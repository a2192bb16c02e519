#include "check/tomlshield.h"

namespace rtu::check {

namespace {

// toml++ 3.3 (Debian 12's) reaches undefined behaviour when it asks whether one of these
// characters is a blank (its issues 190 and 295), as it does outside quotes and comments and
// after a line-ending backslash in a """ text: a "。" typed after a value, say. (The code points
// whose block of its lookup table has no case: every one it would misjudge.)
bool MisjudgedByToml(char32_t c) {
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) ||
           (c >= 0xFB26 && c <= 0xFEFE);
}

} // namespace

ShieldedText ShieldFromToml(const std::string& text) {
    ShieldedText shielded;
    shielded.text.reserve(text.size());
    int line = 1;
    int column = 1;
    const auto byte = [&text](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const auto continuation = [&byte](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        std::size_t length = 1;
        char32_t c = lead;
        if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
            length = 2;
            c = ((lead & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            length = 3;
            c = ((lead & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
        }
        if (length > 1 && MisjudgedByToml(c)) {
            shielded.replaced.push_back({line, column, text.substr(i, length)});
            shielded.text += kTomlStandIn;
        } else {
            shielded.text.append(text, i, length);
        }
        column = lead == '\n' ? 1 : column + 1;
        line += lead == '\n';
        i += length;
    }
    return shielded;
}

} // namespace rtu::check
