#pragma once

#include "check/plan.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace rtu::check {

// What a serial or an operator may be, the one rule of the check program and the station: both
// are typed by a scanner or a person and go into every record, which a spreadsheet opens.

// A serial or an operator is at most this many characters; a longer one is refused, never cut.
inline constexpr std::size_t kLongestScan = 128;

enum class ScanFault {
    None,
    Empty,          // nothing scanned
    TooLong,        // more than kLongestScan characters
    NotUtf8,        // bytes that are no UTF-8 text
    Control,        // a control character (a tab, a line break, an escape)
    FormulaStart,   // begins with '=', '+', '-' or '@': a spreadsheet would run it as a formula
    PatternMismatch // does not match the plan's serial_pattern / operator_pattern
};

struct ScanCheck {
    ScanFault fault = ScanFault::None;
    std::size_t characters = 0; // the text's length in characters
    std::size_t at = 0;         // 1-based character of a control character
    bool Ok() const { return fault == ScanFault::None; }
};

// `serial` judged by the rule and the plan's serial_pattern (when it has one).
ScanCheck CheckSerial(std::string_view serial, const StationSection& policy);
// `operatorId` judged by the rule and the plan's operator_pattern (when it has one).
ScanCheck CheckOperator(std::string_view operatorId, const StationSection& policy);
// The station's name (--station, else the host name) by the same rule: it too is in every
// record and every table the line view downloads.
ScanCheck CheckStation(std::string_view station);

// The English reason, "the serial 'ABC\t1' has a control character at character 4".
// `what` is "serial", "operator" or "station".
std::string ScanFaultText(const ScanCheck& check, std::string_view what, std::string_view text,
                          const StationSection& policy);

// Whether `pattern` is a regular expression (ECMAScript); the reason when it is not.
std::string PatternProblem(const std::string& pattern);

} // namespace rtu::check
