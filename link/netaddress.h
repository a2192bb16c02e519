#pragma once

#include <optional>
#include <string>

namespace rtu {

// How a network port carries the module's frames.
enum class NetTransport {
    RawTcp,    // socket://HOST:PORT: the RTU frames byte for byte (a "TCP server"/raw box)
    Rfc2217,   // rfc2217://HOST:PORT: the same through Telnet, the line set remotely
    ModbusTcp, // modbus-tcp://HOST[:PORT]: MBAP header, no CRC, unit id = slave address
};

inline constexpr int kModbusTcpPort = 502;

struct NetAddress {
    NetTransport transport = NetTransport::RawTcp;
    std::string host; // a name, an IPv4 address or an IPv6 literal (without its brackets)
    int port = 0;
};

// A port name with "://" in it names a network port; any other is a local serial port.
bool IsNetworkPortName(const std::string& name);

// The address a network port name gives, or nullopt with `error` saying why the text is none
// (naming the forms there are). Only call for names IsNetworkPortName takes.
std::optional<NetAddress> ParseNetAddress(const std::string& name, std::string* error = nullptr);

// "socket://HOST:PORT, rfc2217://HOST:PORT or modbus-tcp://HOST[:PORT]".
std::string NetAddressFormsText();

// "HOST:PORT" as a person writes it ("[::1]:7000" for IPv6).
std::string HostPortText(const NetAddress& address);

} // namespace rtu
