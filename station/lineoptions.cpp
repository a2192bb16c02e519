/*
 * Registers the line options with CLI11 as plain text, and after the parse hands back the ones
 * that were given as a LineSection. The values are not read as numbers here, so a malformed rate
 * or address passes through as typed.
 */
#include "station/lineoptions.h"

#include <CLI/CLI.hpp>

#include <optional>

namespace rtu::station {

LineOptions::LineOptions(CLI::App& app) : m_app(app) {
    app.add_option("--port", m_port,
                   "serial port, e.g. ttyUSB0 or COM3, or a network port: socket://HOST:PORT, "
                   "rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT] (default: the plan's)")
        ->type_name("NAME");
    app.add_option("--baud", m_baud, "line rate (default: the plan's, else 9600)")
        ->type_name("RATE");
    app.add_option("--format", m_format,
                   "data bits, parity, stop bits: 8N1, 8E1, 7O2 (default: the plan's, else 8N1)")
        ->type_name("XPS");
    app.add_option("--address", m_address,
                   "slave address, 1..247, decimal or $1F / 0x1F (default: the plan's, else 1)")
        ->type_name("N");
}

check::LineSection LineOptions::Given() const {
    // The parser's count, not an empty field, tells an option left out from one given. The names
    // must match those registered above, as CLI11 throws for a name it does not know.
    auto given = [this](const char* name, const std::string& value) {
        return m_app.count(name) > 0 ? std::optional<std::string>(value) : std::nullopt;
    };
    check::LineSection line;
    line.port = given("--port", m_port);
    line.baud = given("--baud", m_baud);
    line.format = given("--format", m_format);
    line.address = given("--address", m_address);
    return line;
}

} // namespace rtu::station
