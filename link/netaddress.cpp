#include "link/netaddress.h"

#include <algorithm>
#include <cctype>

namespace rtu {

namespace {

struct Scheme {
    const char* prefix;
    NetTransport transport;
    bool portRequired;
};

constexpr Scheme kSchemes[] = {
    {"socket://", NetTransport::RawTcp, true},
    {"rfc2217://", NetTransport::Rfc2217, true},
    {"modbus-tcp://", NetTransport::ModbusTcp, false},
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsHostNameCharacter(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
}

// At most five digits keep std::stoi from overflowing: "99999" is converted and then fails the
// range check, "123456" is refused unconverted. Leading zeros pass, so "00502" gives 502.
std::optional<int> PortNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    const int port = std::stoi(text);
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// Returns nullopt so that a caller can refuse and leave in one statement. A null `error` drops the
// text; a successful parse leaves `error` untouched.
std::optional<NetAddress> Fail(std::string* error, const std::string& name,
                               const std::string& why) {
    if (error != nullptr) {
        *error = "'" + name + "' is no network port: " + why + " (the forms are " +
                 NetAddressFormsText() + ")";
    }
    return std::nullopt;
}

} // namespace

bool IsNetworkPortName(const std::string& name) {
    return name.find("://") != std::string::npos;
}

std::string NetAddressFormsText() {
    return "socket://HOST:PORT, rfc2217://HOST:PORT or modbus-tcp://HOST[:PORT]";
}

std::string HostPortText(const NetAddress& address) {
    // Only an IPv6 literal has a colon in its host; the brackets keep its colons apart from the
    // port's.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::optional<NetAddress> ParseNetAddress(const std::string& name, std::string* error) {
    const std::string lower = Lower(name);
    const Scheme* scheme = nullptr;
    for (const Scheme& s : kSchemes) {
        if (lower.rfind(s.prefix, 0) == 0) {
            scheme = &s;
        }
    }
    if (scheme == nullptr) {
        return Fail(error, name, "unknown form");
    }
    // Cut from `name`, not from `lower`: the scheme matches in either case, while the host keeps
    // its spelling for messages.
    const std::string rest = name.substr(std::char_traits<char>::length(scheme->prefix));
    NetAddress address;
    address.transport = scheme->transport;
    std::string portText;
    bool hasPort = false;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) {
            return Fail(error, name, "the IPv6 address has no closing ']'");
        }
        address.host = rest.substr(1, close - 1);
        const bool literal =
            !address.host.empty() && address.host.find(':') != std::string::npos &&
            std::all_of(address.host.begin(), address.host.end(),
                        [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
        if (!literal) {
            return Fail(error, name, "'[" + address.host + "]' is no IPv6 address");
        }
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return Fail(error, name, "'" + after + "' after the address");
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        const auto colon = rest.find(':');
        // Without a colon, npos as the count takes all of `rest`.
        address.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = rest.substr(colon + 1);
            if (portText.find(':') != std::string::npos) {
                return Fail(error, name, "an IPv6 address goes in brackets ([::1])");
            }
        }
        if (address.host.empty()) {
            return Fail(error, name, "no host");
        }
        if (!std::all_of(address.host.begin(), address.host.end(),
                         [](unsigned char c) { return IsHostNameCharacter(c); })) {
            return Fail(error, name, "'" + address.host + "' is no host name");
        }
    }
    if (hasPort) {
        const auto port = PortNumber(portText);
        if (!port) {
            return Fail(error, name, "'" + portText + "' is no TCP port (1 to 65535)");
        }
        address.port = *port;
    } else if (scheme->portRequired) {
        return Fail(error, name, "no TCP port (HOST:PORT)");
    } else {
        address.port = kModbusTcpPort;
    }
    return address;
}

} // namespace rtu
