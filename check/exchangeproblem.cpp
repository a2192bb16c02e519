/*
 * Puts the outcome of a request into a few words for the report, adding the time, size, exception
 * code or first bytes where the outcome has them. An answered request gives an empty string, so
 * callers can take an empty text as no problem.
 */
#include "check/exchangeproblem.h"

#include "protocol/answermatch.h"
#include "protocol/hextext.h"

namespace rtu::check {

namespace {

// A wrong answer is shown by its first bytes: enough to tell whose answer it is.
constexpr std::size_t kAnswerBytesShown = 16;

// duration_cast drops the fraction: 230900 microseconds show as "230 ms". A deadline in
// milliseconds converts to microseconds without loss.
std::string MillisText(std::chrono::microseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count()) +
           " ms";
}

} // namespace

std::string ProblemText(const RequestResult& result, std::chrono::milliseconds deadline) {
    switch (result.outcome) {
    case RequestOutcome::Answered:
        break;
    case RequestOutcome::NoAnswer:
        return "no answer";
    case RequestOutcome::AnsweredLater:
        return "no answer within " + MillisText(deadline) + " (one came later)";
    case RequestOutcome::Late:
        return "late answer (" + MillisText(result.responseTime) + ")";
    case RequestOutcome::Corrupted:
        return "corrupted answer (bad CRC, " + std::to_string(result.answer.size()) + " bytes)";
    case RequestOutcome::Exception:
        return "exception " + std::to_string(ExceptionCode(result.answer));
    case RequestOutcome::OtherAnswer:
        // An answer of exactly 16 bytes is shown whole; one of 17 shows its first 16, then " ...
        // (17 bytes)".
        return result.answer.size() <= kAnswerBytesShown
                   ? "wrong answer " + StrToHexText(result.answer)
                   : "wrong answer " + StrToHexText(result.answer.substr(0, kAnswerBytesShown)) +
                         " ... (" + std::to_string(result.answer.size()) + " bytes)";
    }
    return {};
}

} // namespace rtu::check
