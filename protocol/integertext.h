#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rtu {

// The classic text-to-integer conversion of the operator's address entry: leading blanks, then
// either an optional sign and decimal digits within the signed 32-bit range, or (no sign) a "$",
// "x", "X", "0x" or "0X" prefix and hexadecimal digits taken as a 32-bit pattern. Nothing may
// follow the digits. Empty when the text does not convert.
std::optional<std::int32_t> TextToInt32(const std::string& text);

} // namespace rtu
