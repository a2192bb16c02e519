#pragma once

#include "check/runner.h"
#include "check/steps.h"

#include <chrono>
#include <string>
#include <vector>

namespace rtu::check {

// "12.3" (milliseconds, one decimal, a point) for the reports.
std::string MillisecondsText(std::chrono::microseconds time);

// "PASS", "FAIL", "-" for a step that was only reported.
const char* StepVerdictText(StepVerdict verdict);

// "relay 1 may be left on, relay 4 may be left off".
std::string RelaysInDoubtText(const std::vector<RelayInDoubt>& relays);
// The records' relays_restored: "yes", or "no: relay 1 may be left on, relay 4 may be left off".
std::string RelaysRestoredText(const CheckOutcome& outcome);

// Times in UTC, for records read on other machines; `pattern` as for std::strftime.
inline constexpr const char* kUtcRecordPattern = "%Y-%m-%dT%H:%M:%SZ"; // 2026-12-15T10:30:05Z
inline constexpr const char* kUtcFileNamePattern = "%Y%m%dT%H%M%SZ";   // 20261215T103005Z
std::string UtcTimeText(std::chrono::system_clock::time_point when, const char* pattern);
// A record's time as the results file keeps it, to the millisecond it was made with:
// "2026-12-15T10:30:05.123Z" (files of earlier releases have whole seconds, "...05Z").
std::string RecordTimeText(std::chrono::system_clock::time_point when);

} // namespace rtu::check
