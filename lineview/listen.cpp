/*
 * Splits a listen address into host and port and tells whether a host is the machine itself. Both
 * work on the text alone: no name is looked up and no socket opened, so a host that does not exist
 * still parses.
 */
#include "lineview/server.h"

#include <charconv>

namespace rtu::lineview {

Endpoint ParseListen(const std::string& text) {
    Endpoint endpoint;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        // "[::1]:8080" has "]:" at 4, giving host "::1" and port "8080".
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            throw ServeError("--listen " + text + ": not [HOST]:PORT");
        }
        endpoint.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // Without brackets just one colon is allowed, since in "::1:80" the port could not be told
        // from the address.
        if (colon == std::string::npos || text.find(':') != colon) {
            throw ServeError("--listen " + text + ": not HOST:PORT");
        }
        endpoint.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses "80x", which from_chars would read as 80.
    if (endpoint.host.empty() || error != std::errc() || end != port.data() + port.size() ||
        value < 0 || value > 65535) {
        throw ServeError("--listen " + text + ": not HOST:PORT (a port 0..65535)");
    }
    endpoint.port = value;
    return endpoint;
}

bool IsLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

} // namespace rtu::lineview
