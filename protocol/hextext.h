#pragma once

#include "bytes.h"

#include <string>

namespace rtu {

// Two upper-case hex digits, high nibble first.
std::string ByteToHex(unsigned char value);

// Each byte as two hex digits followed by one blank; empty input gives empty text.
std::string StrToHexText(const ByteString& bytes);

} // namespace rtu
