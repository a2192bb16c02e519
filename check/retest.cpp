/*
 * Counts the tests and failures of each serial and turns them into the next attempt number and the
 * decision to refuse another test. Add feeds the counts, RetestRefusal compares the failures with
 * the policy's limit, and RefusedOutcome makes a complete outcome of a refusal without using the
 * line.
 */
#include "check/retest.h"

#include "check/steps.h"

namespace rtu::check {

void RetestHistory::Add(const std::string& serial, CheckVerdict verdict) {
    if (verdict != CheckVerdict::Pass && verdict != CheckVerdict::Fail &&
        verdict != CheckVerdict::Stopped) {
        return;
    }
    Tests& tests = m_serials[serial];
    tests.tests += 1;
    tests.failures += verdict == CheckVerdict::Fail ? 1 : 0;
}

int RetestHistory::NextAttempt(const std::string& serial) const {
    const auto found = m_serials.find(serial);
    return found == m_serials.end() ? 1 : found->second.tests + 1;
}

int RetestHistory::Failures(const std::string& serial) const {
    const auto found = m_serials.find(serial);
    return found == m_serials.end() ? 0 : found->second.failures;
}

std::optional<Refusal> RetestRefusal(const RetestHistory& history, const std::string& serial,
                                     const StationSection& policy) {
    const int failures = history.Failures(serial);
    // Without max_attempts nothing is refused. With a limit of 3, two failures still allow a test
    // and the third refuses the next; passes and stopped tests do not use up the limit.
    if (!policy.maxAttempts || failures < *policy.maxAttempts) {
        return std::nullopt;
    }
    return Refusal{failures, *policy.maxAttempts};
}

CheckOutcome RefusedOutcome(const Refusal& refusal, std::chrono::system_clock::time_point when) {
    CheckOutcome outcome;
    outcome.verdict = CheckVerdict::Refused;
    outcome.startedAt = when;
    outcome.steps.push_back(FailedStep(
        "retest policy",
        "fewer than " + std::to_string(refusal.limit) + " failed tests (max_attempts)",
        std::to_string(refusal.failures) + " failed tests: send to repair", FailureKind::Refused));
    outcome.firstFailure = 0;
    return outcome;
}

} // namespace rtu::check
