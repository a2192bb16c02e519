/*
 * Hashes the bytes with one libgcrypt call, made after the library's initialisation, and spells
 * the digest out in hex.
 */
#include "check/sha256.h"

#include "check/gcryptinit.h"

#include <gcrypt.h>

#include <array>

namespace rtu::check {

std::string Sha256Hex(std::string_view bytes) {
    InitialiseGcrypt();
    std::array<unsigned char, 32> digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    constexpr const char* kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        // The high half goes first: 0x3A becomes "3a".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

} // namespace rtu::check
