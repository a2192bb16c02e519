/*
 * Builds report rows: PassedStep fills in the three texts, and the other builders go through it,
 * directly or by way of FailedStep, then set the verdict, failure or tries that differ. None of
 * them calls CapMeasured, so texts are kept here at full length.
 */
#include "check/steps.h"

#include <string_view>
#include <utility>

namespace rtu::check {

std::string CapMeasured(std::string text) {
    constexpr std::string_view kCut = "...";
    if (text.size() <= kLongestMeasured) {
        return text;
    }
    // Room for the dots is taken out of the limit: a 130-byte ASCII text keeps 117 bytes and ends
    // up 120 long.
    std::size_t end = kLongestMeasured - kCut.size();
    // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte, so the whole character goes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end; // not inside a UTF-8 character
    }
    text.resize(end);
    return text += kCut;
}

StepResult PassedStep(std::string name, std::string expected, std::string measured) {
    StepResult step;
    step.name = std::move(name);
    step.expected = std::move(expected);
    step.measured = std::move(measured);
    return step;
}

StepResult FailedStep(std::string name, std::string expected, std::string measured,
                      FailureKind failure) {
    StepResult step = PassedStep(std::move(name), std::move(expected), std::move(measured));
    step.verdict = StepVerdict::Fail;
    step.failure = failure;
    return step;
}

StepResult ReportedStep(std::string name, std::string measured) {
    StepResult step = PassedStep(std::move(name), {}, std::move(measured));
    step.verdict = StepVerdict::Reported;
    return step;
}

StepResult LineFailedStep(std::string name, std::string message) {
    return FailedStep(std::move(name), "a working line", std::move(message), FailureKind::Line);
}

StepResult StoppedStep() {
    return FailedStep("stop", "the whole sequence", "stopped on request", FailureKind::Stopped);
}

StepResult WalkNotStartedStep() {
    return FailedStep("relay walk", "relays read at the start", "no reading: not started",
                      FailureKind::Answer);
}

StepResult NoAnswerStep(std::string name, std::string expected, std::string problem, int tries) {
    // One try leaves the problem as it is; three turn "no answer" into "no answer (3 tries)".
    if (tries > 1) {
        problem += " (" + std::to_string(tries) + " tries)";
    }
    StepResult step =
        FailedStep(std::move(name), std::move(expected), std::move(problem), FailureKind::Answer);
    step.tries = tries;
    return step;
}

} // namespace rtu::check
