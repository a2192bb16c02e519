#pragma once

#include <string>
#include <string_view>

namespace rtu::check {

// The SHA-256 of `bytes` as 64 lower-case hex digits, as sha256sum prints it.
std::string Sha256Hex(std::string_view bytes);

} // namespace rtu::check
