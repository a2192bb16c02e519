#pragma once

#include "check/plan.h"

#include <string>

namespace rtu::check {

// The line a check runs on, after the command line and the plan's [line] are merged. Texts as
// the window's fields take them.
struct LineChoice {
    std::string port;           // "ttyUSB0", "/dev/ttyUSB0", "COM3"
    std::string baud = "9600";  // the rate text of the open button's table
    std::string format = "8N1"; // data bits, parity, stop bits
    std::string address = "1";  // decimal or "$1F" / "0x1F"
};

// Each field from the command line first, then from the plan, then the defaults above; not yet
// checked (a station shows these in its fields for the operator to correct).
LineChoice MergeLine(const LineSection& commandLine, const LineSection& plan);

// MergeLine, checked. Throws std::invalid_argument with the reason when the result cannot be
// used (no port, a rate or format the tool does not take, an address outside 1..247).
LineChoice ResolveLine(const LineSection& commandLine, const CheckPlan& plan);

} // namespace rtu::check
