#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rtu::lineview {

// The users file: one line per user, "name:pbkdf2-sha256:ITERATIONS:SALT:HASH" (salt and hash
// in hex), made by `ktw5093-db serve-user`. Lines starting with # are notes.
class UsersError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr unsigned long kPbkdf2Iterations =
    600000; // OWASP's figure for PBKDF2-HMAC-SHA256 (2023)

// A user's line with a fresh random salt. Throws UsersError for a name that cannot stand in the
// file (empty, ':' or a line end).
std::string UserLine(const std::string& name, const std::string& password,
                     unsigned long iterations = kPbkdf2Iterations);

class Users {
public:
    // Throws UsersError with the file and line of what it cannot read.
    static Users Load(const std::string& path);
    std::size_t Count() const { return m_users.size(); }
    // Whether the name and password match. An unknown name costs the same derivation as a
    // known one, so that the time taken does not tell which part was wrong.
    bool Check(const std::string& name, const std::string& password) const;

private:
    struct Entry {
        unsigned long iterations = 0;
        std::string salt;
        std::string hash;
    };
    std::map<std::string, Entry> m_users;
};

// The logged-in browsers: a random token per login, for a shift's length.
class Sessions {
public:
    explicit Sessions(std::chrono::hours lifetime = std::chrono::hours(12))
        : m_lifetime(lifetime) {}
    std::string Open(const std::string& user);
    std::optional<std::string> UserOf(const std::string& token);
    void Close(const std::string& token);

private:
    struct Session {
        std::string user;
        std::chrono::steady_clock::time_point expires;
    };
    std::chrono::hours m_lifetime;
    std::mutex m_mutex;
    std::map<std::string, Session> m_sessions;
};

} // namespace rtu::lineview
