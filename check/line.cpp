/*
 * Settles the serial line a check runs on. MergeLine lays the command line over the plan over the
 * defaults of LineChoice, and ResolveLine checks that result and throws with the reason at the
 * first field that cannot be used.
 */
#include "check/line.h"

#include "link/portsettings.h"
#include "protocol/integertext.h"

#include <optional>
#include <stdexcept>

namespace rtu::check {

namespace {

// Leaves `into` untouched when neither source names the field, which is how the defaults survive.
// A field that is present but empty still counts as named.
void Pick(const std::optional<std::string>& first, const std::optional<std::string>& second,
          std::string& into) {
    if (first) {
        into = *first;
    } else if (second) {
        into = *second;
    }
}

} // namespace

LineChoice MergeLine(const LineSection& commandLine, const LineSection& plan) {
    LineChoice line;
    Pick(commandLine.port, plan.port, line.port);
    Pick(commandLine.baud, plan.baud, line.baud);
    Pick(commandLine.format, plan.format, line.format);
    Pick(commandLine.address, plan.address, line.address);
    return line;
}

LineChoice ResolveLine(const LineSection& commandLine, const CheckPlan& plan) {
    const LineChoice line = MergeLine(commandLine, plan.line);
    if (line.port.empty()) {
        throw std::invalid_argument("no port: give --port or port in the plan's [line]");
    }
    if (!LookUpBaudRateText(line.baud)) {
        throw std::invalid_argument(UnofferedBaudRateText(line.baud));
    }
    if (!IsCharacterFormatText(line.format)) {
        throw std::invalid_argument("format '" + line.format +
                                    "' must be data bits, parity and stop bits: 8N1, 8E1, 7O2");
    }
    const auto address = TextToInt32(line.address);
    // The empty case is tested first, so the comparisons only see a converted number. The line
    // keeps the address text as it was given.
    if (!address || *address < kLowestAddress || *address > kHighestAddress) {
        throw std::invalid_argument("address '" + line.address +
                                    "' must be a slave address from 1 to 247");
    }
    return line;
}

} // namespace rtu::check
