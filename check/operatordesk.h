#pragma once

#include "check/askplan.h"
#include "check/steps.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtu::check {

// What came of asking the operator one [[ask]].
struct AskReply {
    enum class Kind {
        Answered,
        TimedOut, // the ask's time limit ran out
        Stopped,  // a stop was requested while it waited
    };
    Kind kind = Kind::Answered;
    std::string answer; // "yes", "no", "done", or the value as a number text
    std::chrono::milliseconds taken{0};
};

// An answer as a person or a script gives it, in the form the records keep: "yes" for
// y/yes/是, "no" for n/no/否, "done" for done/完成 (or nothing, Enter, at a done step), a
// value's number with a point ("23.95"). None when it is no answer to this ask.
std::optional<std::string> AnswerOfText(const AskStep& ask, std::string_view typed);

// "yes", "done", "23.5 .. 24.5 V": what the step expects, as the reports show it.
std::string AskExpectedText(const AskStep& ask);

// The step of the record an answer makes: PASS or FAIL as the plan judges it (a value within its
// limits, both ends included, marginal within its band), FAIL when the time ran out. The time
// taken is the step's response time. Not for a stopped ask: the check's stop step tells that.
StepResult JudgeAsk(const AskStep& ask, const AskReply& reply);

// Who answers the operator's steps of a check: the station's pane, a terminal, a script.
class OperatorDesk {
public:
    virtual ~OperatorDesk() = default;
    // On the check's thread: returns the answer, TimedOut once the ask's time limit is over, or
    // Stopped soon after `stop` is set. The check waits for it (the relays as they are held).
    virtual AskReply Ask(const AskStep& ask, const std::atomic<bool>& stop) = 0;
};

// `--answer "NAME=ANSWER"` texts taken for a plan's asks: by name, each in AnswerOfText's form.
// `problem` says which text is wrong (no '=', no such ask, given twice, no answer to its ask).
struct GivenAnswers {
    std::map<std::string, std::string> answers;
    std::string problem;
};
struct CheckPlan;
GivenAnswers ParseGivenAnswers(const CheckPlan& plan, const std::vector<std::string>& texts);
// The names of the plan's asks that `answers` leaves open, in the plan's order.
std::vector<std::string> UnansweredAsks(const CheckPlan& plan,
                                        const std::map<std::string, std::string>& answers);

// Answers given beforehand, by name (ktw5093-check --answer "NAME=ANSWER").
class ScriptedDesk final : public OperatorDesk {
public:
    explicit ScriptedDesk(std::map<std::string, std::string> answers)
        : m_answers(std::move(answers)) {}
    AskReply Ask(const AskStep& ask, const std::atomic<bool>& stop) override;

private:
    std::map<std::string, std::string> m_answers; // in AnswerOfText's form
};

// One answer handed from the thread that shows the question to the one that waits for it.
class AnswerSlot {
public:
    // From any thread; the first answer counts, later ones are dropped.
    void Give(std::string answer);
    // Waits for the answer, the ask's time limit (from when this is called) or `stop`.
    AskReply Wait(const AskStep& ask, const std::atomic<bool>& stop);

private:
    std::mutex m_mutex;
    std::condition_variable m_given;
    std::optional<std::string> m_answer;
};

} // namespace rtu::check
