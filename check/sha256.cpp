#include "check/sha256.h"

#include <gcrypt.h>

#include <array>
#include <mutex>
#include <stdexcept>

namespace rtu::check {

namespace {

// libgcrypt wants its version checked once before any other call, and no secure memory
// (which only keys need) taken; then it says nothing on stderr.
void InitialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            throw std::runtime_error("libgcrypt is older than the one built against");
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

} // namespace

std::string Sha256Hex(std::string_view bytes) {
    InitialiseOnce();
    std::array<unsigned char, 32> digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    constexpr const char* kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

} // namespace rtu::check
