#pragma once

#include "check/steps.h"

#include <chrono>
#include <string>

namespace rtu::check {

// "12.3" (milliseconds, one decimal, a point) for the reports.
std::string MillisecondsText(std::chrono::microseconds time);

// "PASS", "FAIL", "-" for a step that was only reported.
const char* StepVerdictText(StepVerdict verdict);

// "2026-12-15T10:30:05Z": the check's start, in UTC, for records read on other machines.
std::string UtcTimeText(std::chrono::system_clock::time_point when);

} // namespace rtu::check
