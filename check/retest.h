#pragma once

#include "check/plan.h"
#include "check/runner.h"

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

namespace rtu::check {

// Each serial's tests in one results file: the attempt number of its next test and the retest
// policy come from here. A test is a check that ran on the module (PASS, FAIL or STOPPED); a line
// error or a refusal tested nothing.
class RetestHistory {
public:
    void Add(const std::string& serial, CheckVerdict verdict);

    // 1 for a serial's first test, then 2, 3, ...
    int NextAttempt(const std::string& serial) const;
    int Failures(const std::string& serial) const;

private:
    struct Tests {
        int tests = 0;
        int failures = 0;
    };
    std::unordered_map<std::string, Tests> m_serials;
};

// Why the plan's retest policy sends a serial to repair instead of testing it again.
struct Refusal {
    int failures = 0; // the serial's failed tests so far
    int limit = 0;    // the plan's max_attempts
};
std::optional<Refusal> RetestRefusal(const RetestHistory& history, const std::string& serial,
                                     const StationSection& policy);

// What is recorded for a refused serial: verdict REFUSED, one failed row "retest policy" with
// the reason, nothing sent to the module.
CheckOutcome RefusedOutcome(const Refusal& refusal, std::chrono::system_clock::time_point when);

} // namespace rtu::check
