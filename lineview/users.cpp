/*
 * Keeps the users file and the login sessions. UserLine makes a line with a salted PBKDF2 hash,
 * Load reads such lines back, and Check derives the hash again from the password offered and
 * compares the two. After a good check, Open gives out a random token that UserOf accepts until it
 * expires or Close removes it. Sessions live in memory behind a mutex, so a restart ends them.
 */
#include "lineview/users.h"

#include "check/gcryptinit.h"

#include <gcrypt.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace rtu::lineview {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";

// The bytes are read as unsigned, since a negative char would index before the digits. 0xAF gives
// "af".
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Both digits of a pair must be used up: "4g" parses as 4 but stops early and is refused, as is an
// odd length.
std::optional<std::string> Unhex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2) {
            return std::nullopt;
        }
        bytes += static_cast<char>(value);
    }
    return bytes;
}

std::string RandomBytes(std::size_t count) {
    check::InitialiseGcrypt();
    std::string bytes(count, '\0');
    gcry_randomize(bytes.data(), count, GCRY_STRONG_RANDOM);
    return bytes;
}

std::string Derive(const std::string& password, const std::string& salt, unsigned long iterations) {
    check::InitialiseGcrypt();
    std::string hash(kHashBytes, '\0');
    if (gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256,
                        salt.data(), salt.size(), iterations, hash.size(), hash.data()) != 0) {
        throw UsersError("PBKDF2 failed");
    }
    return hash;
}

// Looks at all bytes instead of stopping at the first difference, so the time taken does not tell
// how much of the hash matched.
bool SameBytes(const std::string& a, const std::string& b) {
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

// An empty last field is dropped: a line that ends after the salt's ':' gives 4 parts, and Load
// refuses it.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, ':')) {
        parts.push_back(part);
    }
    return parts;
}

} // namespace

std::string UserLine(const std::string& name, const std::string& password,
                     unsigned long iterations) {
    // A ':' would shift the five fields, a line end would split the line, and Load would skip a
    // leading '#' as a comment.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || name[0] == '#') {
        throw UsersError("a user name must not be empty, start with # or hold ':' or a line end");
    }
    const std::string salt = RandomBytes(kSaltBytes);
    return name + ":" + kScheme + ":" + std::to_string(iterations) + ":" + Hex(salt) + ":" +
           Hex(Derive(password, salt, iterations));
}

Users Users::Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw UsersError(path + ": cannot read it");
    }
    Users users;
    std::string line;
    // Skipped lines are counted too, so the number in the error is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> parts = Split(line);
        // The count is tested before any field is indexed, here and first in the condition below.
        const auto salt = parts.size() == 5 ? Unhex(parts[3]) : std::nullopt;
        const auto hash = parts.size() == 5 ? Unhex(parts[4]) : std::nullopt;
        unsigned long iterations = 0;
        if (parts.size() != 5 || parts[1] != kScheme || !salt || !hash ||
            hash->size() != kHashBytes ||
            std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), iterations).ec !=
                std::errc() ||
            iterations < 1000) {
            throw UsersError(path + ":" + std::to_string(number) +
                             ": not a user line (name:pbkdf2-sha256:ITERATIONS:SALT:HASH)");
        }
        // A name that appears twice keeps its last line.
        users.m_users[parts[0]] = {iterations, *salt, *hash};
    }
    return users;
}

bool Users::Check(const std::string& name, const std::string& password) const {
    const auto found = m_users.find(name);
    if (found == m_users.end()) {
        // An unknown name costs a derivation as well, so a quick refusal does not give away which
        // names exist.
        static const std::string dummySalt(kSaltBytes, 'x');
        Derive(password, dummySalt, kPbkdf2Iterations);
        return false;
    }
    return SameBytes(Derive(password, found->second.salt, found->second.iterations),
                     found->second.hash);
}

std::string Sessions::Open(const std::string& user) {
    const std::string token = Hex(RandomBytes(32));
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // Expired sessions are cleared out here, at the next login; UserOf only refuses them.
    std::erase_if(m_sessions, [&](const auto& entry) { return entry.second.expires < now; });
    m_sessions[token] = {user, now + m_lifetime};
    return token;
}

std::optional<std::string> Sessions::UserOf(const std::string& token) {
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(token);
    // Use does not extend a session: it ends m_lifetime after login. The steady clock keeps
    // changes of the system time out of it.
    if (found == m_sessions.end() || found->second.expires < std::chrono::steady_clock::now()) {
        return std::nullopt;
    }
    return found->second.user;
}

void Sessions::Close(const std::string& token) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(token);
}

} // namespace rtu::lineview
