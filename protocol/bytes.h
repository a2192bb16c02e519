#pragma once

#include <string>

namespace rtu {

// A counted byte buffer: every value 0..255 is data, zero bytes included.
using ByteString = std::string;

inline unsigned char ByteAt(const ByteString& s, std::size_t index) {
    return static_cast<unsigned char>(s[index]);
}

} // namespace rtu
