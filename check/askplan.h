#pragma once

#include "check/analoglimits.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rtu::check {

// How the operator answers an [[ask]] of the plan.
enum class AskAnswer {
    Done,  // an instruction: "完成" when it is carried out
    YesNo, // a look: PASS when the answer is the plan's `expect`
    Value, // a reading the operator types (a multimeter's), judged like a measured one
};

// A step the operator does: an [[ask]] table of the plan.
struct AskStep {
    std::string name;        // unique among the plan's steps; the step's name in the records
    std::string text;        // the instruction, as the plan writes it
    std::string picture;     // as the plan writes it; empty: none
    std::string picturePath; // where it is: beside the plan
    std::string pictureBytes; // as read with the plan: what its version covers and is shown
    AskAnswer answer = AskAnswer::Done;
    bool expectYes = true;              // AskAnswer::YesNo
    std::optional<AnalogLimits> limits; // AskAnswer::Value: limits, unit, marginal band
    std::optional<int> whileRelay;      // asked while the walk holds this relay on
    std::optional<std::chrono::seconds> timeLimit; // no answer in time is a FAIL
    int line = 0;                                  // of its [[ask]] in the plan
};
inline constexpr int kMostAsks = 50;
inline constexpr std::chrono::seconds kLongestAskTime{3600};

// "done", "yes-no", "value", as the plan and the records write them.
const char* AskAnswerText(AskAnswer answer);

// The asks' names, in the plan's order.
std::vector<std::string> AskNames(const std::vector<AskStep>& asks);

// The picture's kind from its first bytes: "PNG", "JPEG" or "SVG"; empty when it is none of them
// (or cut short before its header).
std::string PictureKind(const std::string& bytes);

// The plan's version when it shows pictures: the SHA-256 of the plan's bytes followed by each
// picture's name and bytes, so that a changed picture is a changed plan. A plan without
// pictures keeps the SHA-256 of its bytes alone, as the records have always had it.
std::string PlanVersion(const std::string& planText, const std::vector<AskStep>& asks);

} // namespace rtu::check
