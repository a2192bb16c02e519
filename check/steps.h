#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace rtu::check {

enum class StepVerdict {
    Pass,
    Fail,
    Reported, // measured and shown, not judged (an input the plan does not name)
};

// Why a step failed; tells a bad module from a bad line.
enum class FailureKind {
    None,
    Judgement, // the module answered, its values are not what the plan wants
    Answer,    // no answer, a corrupted or late answer, or a wrong one, after every retry
    Line,      // the port could not be opened, went away, or could not be written
    Stopped,   // a stop was requested before the step could run
    Refused,   // the retest policy sent the module to repair before any step ran
};

// One row of the report.
struct StepResult {
    std::string name;     // "read 1 AIN0", "relay 2 on", "relay 2 on DO", "restore relays"
    std::string expected; // "3.9 .. 4.1", "1", "echo", "1 0 0 0"
    std::string measured; // "4.000", "0", "no answer", "1 0 0 0"
    // From request to complete answer, of the exchange that gave the measured value.
    std::optional<std::chrono::microseconds> responseTime;
    StepVerdict verdict = StepVerdict::Pass;
    FailureKind failure = FailureKind::None;
    int tries = 0; // transactions this step's exchange took (0 when it had none of its own)
    // A judged analog reading that passed within the plan's marginal band of a limit.
    bool marginal = false;
    std::string unit{}; // the plan's unit of an analog reading; empty: none
    // What kind of step the records file it as, where its name does not tell: kAskStepKind for
    // an operator's step (the response time is then the time the operator took).
    std::string kind{};
};
inline constexpr const char* kAskStepKind = "ask";

// The longest measured text a row keeps, "..." included: what a bad line brings in (garbage run
// into answers, every relay's problem) must not widen every report. A line fault's message is
// the program's own, says what to do, and is kept whole.
inline constexpr std::size_t kLongestMeasured = 120;
std::string CapMeasured(std::string text);

// A step whose measured value is what was expected.
StepResult PassedStep(std::string name, std::string expected, std::string measured);
// A step that failed, and why.
StepResult FailedStep(std::string name, std::string expected, std::string measured,
                      FailureKind failure);
// A value shown for the record only (an input the plan does not name).
StepResult ReportedStep(std::string name, std::string measured);

// The sequence's fixed failure rows.
// The port could not be opened or went away: "expected a working line, measured <message>".
StepResult LineFailedStep(std::string name, std::string message);
// A stop was requested before the sequence could end.
StepResult StoppedStep();
// The relay walk did not start: without the relays read at the start they could not be put back.
StepResult WalkNotStartedStep();
// No good answer after every try; `problem` is the last try's, the tries are added to it.
StepResult NoAnswerStep(std::string name, std::string expected, std::string problem, int tries);

} // namespace rtu::check
