#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace rtu::lineview {

struct ServeOptions {
    std::string conninfo;
    std::string listen = "127.0.0.1:8093";
    std::string users;       // the users file; given: every page needs a login
    std::string certificate; // with `key`: HTTPS
    std::string key;
    bool wallScreen = false; // beyond loopback without a login: read-only, said at start
    std::string timeZone;    // the line's day; empty: TZ, else /etc/timezone, else UTC
    std::chrono::seconds quietAfter{std::chrono::minutes(15)};
    std::size_t lastModules = 50;
};

class ServeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// HOST:PORT, [IPv6]:PORT; throws ServeError.
struct Endpoint {
    std::string host;
    int port = 0;
};
Endpoint ParseListen(const std::string& text);
bool IsLoopback(const std::string& host);

// Runs the server until `stopped` is called from another thread (the program's signal thread):
// it says on `out` where it listens and how it is guarded, and throws ServeError for options it
// refuses (beyond loopback without a login or without TLS, a certificate it cannot load).
// `ready` is called with the port once it listens.
void Serve(const ServeOptions& options, std::ostream& out,
           const std::function<void(std::function<void()> stop)>& ready);

} // namespace rtu::lineview
