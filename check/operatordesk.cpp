/*
 * Handles the operator's part of a check: brings typed answers into one fixed form, waits for them
 * and judges them. AnswerOfText makes that form, and JudgeAsk relies on it when it compares the
 * answer with the expected text. Answers come either from a ScriptedDesk, filled beforehand
 * through ParseGivenAnswers, or through an AnswerSlot, where one thread gives the answer and
 * another waits under a shared mutex.
 */
#include "check/operatordesk.h"

#include "check/judge.h"
#include "check/plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace rtu::check {

namespace {

// A stop request is seen within this, however long the operator takes.
constexpr auto kStopLook = std::chrono::milliseconds(20);

// The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Changes ASCII letters only, so the UTF-8 bytes of answers such as "完成" stay as they are and
// still compare equal.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// to_chars writes the shortest text that reads back as the same double, with a point in any
// locale: 23.950 becomes "23.95". That takes at most 24 characters, so the 32 always suffice.
std::string ShortestText(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

std::optional<double> NumberOf(std::string_view text) {
    double value = 0.0;
    // from_chars does not accept a leading plus sign, which a person may well type.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "23.9x" stops before the x and is refused. "inf" and
    // "nan" do parse, and are turned away by isfinite.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string WithUnit(std::string text, const std::string& unit) {
    return unit.empty() ? text : text + " " + unit;
}

} // namespace

std::optional<std::string> AnswerOfText(const AskStep& ask, std::string_view typed) {
    const std::string text = Lower(Trimmed(typed));
    switch (ask.answer) {
    case AskAnswer::Done:
        if (text.empty() || text == "done" || text == "完成" || text == "d") {
            return "done";
        }
        return std::nullopt;
    case AskAnswer::YesNo:
        if (text == "y" || text == "yes" || text == "是") {
            return "yes";
        }
        if (text == "n" || text == "no" || text == "否") {
            return "no";
        }
        return std::nullopt;
    case AskAnswer::Value:
        break;
    }
    std::string_view number = text;
    // A unit typed after the number, as the plan names it, is the same reading.
    if (ask.limits && !ask.limits->unit.empty()) {
        // The typed text is already in lower case, so the unit has to be too. With the unit "V",
        // "23.9 V" arrives as "23.9 v", loses the "v" and then the blank, and leaves "23.9".
        const std::string unit = Lower(ask.limits->unit);
        if (number.ends_with(unit)) {
            number = Trimmed(number.substr(0, number.size() - unit.size()));
        }
    }
    if (const auto value = NumberOf(number)) {
        return ShortestText(*value);
    }
    return std::nullopt;
}

std::string AskExpectedText(const AskStep& ask) {
    switch (ask.answer) {
    case AskAnswer::Done:
        break;
    case AskAnswer::YesNo:
        return ask.expectYes ? "yes" : "no";
    case AskAnswer::Value:
        return ask.limits ? LimitsText(*ask.limits) : std::string("a value");
    }
    return "done";
}

// Starts from a passed step and turns it into a failed one where the answer calls for it. Whatever
// goes wrong here is a Judgement failure, not a line failure.
StepResult JudgeAsk(const AskStep& ask, const AskReply& reply) {
    StepResult step = PassedStep(ask.name, AskExpectedText(ask), reply.answer);
    step.kind = kAskStepKind;
    step.responseTime = std::chrono::duration_cast<std::chrono::microseconds>(reply.taken);
    auto fail = [&step](std::string measured) {
        step.measured = std::move(measured);
        step.verdict = StepVerdict::Fail;
        step.failure = FailureKind::Judgement;
    };
    // The time limit is named only when the ask has one: a ScriptedDesk also replies TimedOut for
    // an ask without a limit, and that reads "not answered".
    if (reply.kind != AskReply::Kind::Answered) {
        fail(reply.kind == AskReply::Kind::TimedOut && ask.timeLimit
                 ? "no answer within " + std::to_string(ask.timeLimit->count()) + " s"
                 : std::string("not answered"));
        return step;
    }
    switch (ask.answer) {
    case AskAnswer::Done:
        if (reply.answer != "done") {
            fail(reply.answer);
        }
        break;
    case AskAnswer::YesNo:
        if (reply.answer != AskExpectedText(ask)) {
            fail(reply.answer);
        }
        break;
    case AskAnswer::Value: {
        const auto value = NumberOf(reply.answer);
        // An ask without limits is judged against the default values of AnalogLimits.
        const AnalogLimits limits = ask.limits.value_or(AnalogLimits{});
        step.unit = limits.unit;
        if (!value) {
            fail(reply.answer.empty() ? std::string("no value") : reply.answer);
            break;
        }
        // Typed as a decimal: judged as the number typed, both ends included.
        const std::string shown = WithUnit(ShortestText(*value), limits.unit);
        if (*value < limits.low || *value > limits.high) {
            fail(shown);
            break;
        }
        step.measured = shown;
        // Limits of 23.5 to 24.5 with 10 percent give a band of 0.1, so a value below 23.6 or
        // above 24.4 is marginal.
        const double band = (limits.high - limits.low) * limits.marginalPercent / 100.0;
        step.marginal = limits.marginalPercent > 0.0 &&
                        (*value < limits.low + band || *value > limits.high - band);
        break;
    }
    }
    return step;
}

// Stops at the first text that is wrong. The answers taken before it stay in the map, so a caller
// has to look at `problem` before using `answers`.
GivenAnswers ParseGivenAnswers(const CheckPlan& plan, const std::vector<std::string>& texts) {
    GivenAnswers given;
    for (const std::string& text : texts) {
        // A name holds no '=' (the plan reader refuses one): the first one ends it.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            given.problem = "--answer '" + text + "' must be NAME=ANSWER";
            return given;
        }
        const std::string name = text.substr(0, equals);
        const auto ask = std::find_if(plan.asks.begin(), plan.asks.end(),
                                      [&name](const AskStep& each) { return each.name == name; });
        if (ask == plan.asks.end()) {
            given.problem = "--answer '" + text + "': the plan has no ask named '" + name + "'";
            return given;
        }
        if (given.answers.count(name) > 0) {
            given.problem = "--answer: '" + name + "' is answered twice";
            return given;
        }
        // For an ask in volts, "Supply=23.9 V" is stored under "Supply" as "23.9".
        const auto answer = AnswerOfText(*ask, std::string_view(text).substr(equals + 1));
        if (!answer) {
            given.problem = "--answer '" + text + "': " +
                            (ask->answer == AskAnswer::YesNo ? "answer yes or no"
                             : ask->answer == AskAnswer::Done
                                 ? "answer done"
                                 : "answer a number, e.g. 23.9");
            return given;
        }
        given.answers.emplace(name, *answer);
    }
    return given;
}

std::vector<std::string> UnansweredAsks(const CheckPlan& plan,
                                        const std::map<std::string, std::string>& answers) {
    std::vector<std::string> open;
    for (const AskStep& ask : plan.asks) {
        if (answers.count(ask.name) == 0) {
            open.push_back(ask.name);
        }
    }
    return open;
}

// Returns at once and never looks at the stop flag; a given answer keeps the default kind Answered
// and a taken time of 0.
AskReply ScriptedDesk::Ask(const AskStep& ask, const std::atomic<bool>& /*stop*/) {
    AskReply reply;
    if (const auto given = m_answers.find(ask.name); given != m_answers.end()) {
        reply.answer = given->second;
    } else {
        reply.kind = AskReply::Kind::TimedOut; // never asked for: not answered
    }
    return reply;
}

void AnswerSlot::Give(std::string answer) {
    {
        std::lock_guard lock(m_mutex);
        if (m_answer) {
            return;
        }
        m_answer = std::move(answer);
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    m_given.notify_all();
}

// An answer given before this call is not lost: the loop finds it already there and never waits.
// The answer is not cleared afterwards, so a slot serves a single question.
AskReply AnswerSlot::Wait(const AskStep& ask, const std::atomic<bool>& stop) {
    const auto began = std::chrono::steady_clock::now();
    // No limit: a deadline never reached.
    const auto deadline = ask.timeLimit ? began + *ask.timeLimit
                                        : std::chrono::steady_clock::time_point::max();
    AskReply reply;
    std::unique_lock lock(m_mutex);
    while (!m_answer) {
        const auto now = std::chrono::steady_clock::now();
        // Setting the stop flag does not notify the condition variable, so the wait is cut into
        // short slices and the flag read between them. When a stop and the deadline fall together,
        // the stop is reported.
        if (stop) {
            reply.kind = AskReply::Kind::Stopped;
            break;
        }
        if (now >= deadline) {
            reply.kind = AskReply::Kind::TimedOut;
            break;
        }
        const auto until = std::min(now + kStopLook, deadline);
        // Gives up the mutex while it waits, which is what lets Give in; a spurious wake-up simply
        // goes round the loop again.
        m_given.wait_until(lock, until);
    }
    if (m_answer) {
        reply.kind = AskReply::Kind::Answered;
        reply.answer = *m_answer;
    }
    reply.taken = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    return reply;
}

} // namespace rtu::check
