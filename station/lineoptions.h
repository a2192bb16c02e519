#pragma once

#include "check/plan.h"

#include <string>

namespace CLI {
class App;
}

namespace rtu::station {

// The line options of both command lines (ktw5093-check and ktw5093-station): --port, --baud,
// --format and --address, with one help text each. What is not given stays unset, for a socket's
// or the plan's [line] to fill (check::ResolveLine checks the result).
class LineOptions {
public:
    // Adds the options to `app`, which keeps pointers to this object's fields: it must outlive
    // the parse and stay where it is.
    explicit LineOptions(CLI::App& app);
    LineOptions(const LineOptions&) = delete;
    LineOptions& operator=(const LineOptions&) = delete;

    // After the parse: the options given.
    check::LineSection Given() const;

private:
    CLI::App& m_app;
    std::string m_port;
    std::string m_baud;
    std::string m_format;
    std::string m_address;
};

} // namespace rtu::station
