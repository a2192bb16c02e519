/*
 * Makes the UUID texts that identify records and checks that a text has their form. Both makers
 * start libgcrypt first and fill sixteen bytes, one from random numbers and the other from a hash
 * of the row, then pass them to the same formatter, which stamps the version and variant. The
 * check looks at length, hyphens and digits alone, so it accepts a UUID of another version too.
 */
#include "check/recordid.h"

#include "check/gcryptinit.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <string>

namespace rtu::check {

namespace {

using Uuid = std::array<unsigned char, 16>;

// The name space of the derived IDs: a fixed random UUID of this program's own
// (6f0c1e52-8a4d-4c1b-9e37-5b2d7a90c3f1), so that they meet no other program's version-5 IDs.
constexpr Uuid kOldRecords{0x6f, 0x0c, 0x1e, 0x52, 0x8a, 0x4d, 0x4c, 0x1b,
                           0x9e, 0x37, 0x5b, 0x2d, 0x7a, 0x90, 0xc3, 0xf1};

std::string UuidText(Uuid bytes, unsigned version) {
    // The version replaces the high four bits and the low four stay: 0xAB with version 4 becomes
    // 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    constexpr const char* kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where IsRecordId
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace

std::string NewRecordId() {
    InitialiseGcrypt();
    Uuid bytes{};
    gcry_randomize(bytes.data(), bytes.size(), GCRY_STRONG_RANDOM);
    return UuidText(bytes, 4);
}

std::string DerivedRecordId(std::string_view row, std::size_t repeat) {
    InitialiseGcrypt();
    std::string name(kOldRecords.begin(), kOldRecords.end());
    name.append(row);
    // A first occurrence hashes the row alone, so its ID doesn't depend on later duplicates.
    if (repeat > 0) {
        name += '\n' + std::to_string(repeat);
    }
    std::array<unsigned char, 20> digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), name.data(), name.size());
    Uuid bytes{};
    // SHA-1 gives 20 bytes; the last four are dropped.
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return UuidText(bytes, 5);
}

bool IsRecordId(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace rtu::check
