// The check's plan reader (TOML), given any text: a plan typed by hand, half written or mangled.
//
// Properties:
// - a plan either loads or is refused with a PlanError; nothing else escapes;
// - a refusal names the file and a line inside the text, and its message is "file:line: reason"
//   with a reason; only a plan refused as a whole (one that judges nothing) has no line, and
//   reads "file: reason";
// - a plan that loads holds only what the check can run: it judges something, limits finite
//   with the low one not above the high one, each relay once in the walk, inputs and relays of
//   the follow rules that exist, timing and the station's policy within their bounds, line
//   fields the check takes (ResolveLine accepts them once a port is given), and the SHA-256 of
//   its text;
// - reading the same text twice gives the same answer.
#include "check/plan.h"
#include "check/runner.h"
#include "support/require.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using fuzz::Require;

constexpr const char* kSource = "plan.toml";

// The lines an editor shows for the text: one more than its line breaks.
int LinesOf(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void CheckRefusal(const rtu::check::PlanError& error, const std::string& text) {
    Require(error.File() == kSource, "a refusal names the plan's file");
    Require(!error.Reason().empty(), "a refusal gives its reason");
    if (error.Line() == 0) {
        Require(error.Reason().rfind("the plan judges nothing", 0) == 0,
                "only a plan that judges nothing is refused without a line");
        Require(std::string(error.what()) == std::string(kSource) + ": " + error.Reason(),
                "a refusal without a line reads file: reason");
        return;
    }
    Require(error.Line() >= 1 && error.Line() <= LinesOf(text),
            "a refusal names a line inside the text");
    const std::string where = std::string(kSource) + ":" + std::to_string(error.Line()) + ": ";
    Require(std::string(error.what()) == where + error.Reason(),
            "a refusal reads file:line: reason");
}

void CheckPlan(const rtu::check::CheckPlan& plan) {
    using namespace rtu::check;
    using rtu::kDigitalInputs;
    using rtu::kRelays;
    for (const auto& limits : plan.analog) {
        if (limits) {
            Require(std::isfinite(limits->low) && std::isfinite(limits->high) &&
                        limits->low <= limits->high,
                    "analog limits are finite, the low one not above the high one");
        }
    }
    for (const auto& state : plan.digital) {
        Require(!state || *state <= 1, "a digital input is expected as 0 or 1");
    }
    for (std::size_t i = 0; i < plan.walk.size(); ++i) {
        Require(plan.walk[i] >= 1 && plan.walk[i] <= kRelays, "the walk names relays 1 to 4");
        Require(std::count(plan.walk.begin(), plan.walk.end(), plan.walk[i]) == 1,
                "each relay is in the walk once");
    }
    for (const FollowRule& rule : plan.follow) {
        Require(rule.input >= 0 && rule.input < kDigitalInputs && rule.relay >= 1 &&
                    rule.relay <= kRelays,
                "a follow rule joins an input and a relay that exist");
    }
    Require(!plan.walk.empty() ||
                std::any_of(plan.analog.begin(), plan.analog.end(),
                            [](const auto& limits) { return limits.has_value(); }) ||
                std::any_of(plan.digital.begin(), plan.digital.end(),
                            [](const auto& state) { return state.has_value(); }),
            "a plan that loads judges something");
    Require(plan.timing.reads >= 1 && plan.timing.reads <= 1000, "reads are 1 to 1000");
    Require(plan.timing.response.count() >= 1 && plan.timing.response.count() <= 60000,
            "the response time is 1 to 60000 ms");
    Require(plan.timing.retries >= 0 && plan.timing.retries <= 10, "retries are 0 to 10");
    Require(!plan.line.port || !plan.line.port->empty(), "a port in the plan is not empty");
    Require(!plan.station.maxAttempts ||
                (*plan.station.maxAttempts >= 1 && *plan.station.maxAttempts <= 1000),
            "the most attempts are 1 to 1000");
    Require(plan.station.retryWarningPercent >= 0.0 && plan.station.retryWarningPercent <= 100.0,
            "the retry warning is a percentage");
    Require(plan.sha256.size() == 64 &&
                plan.sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
            "a plan that loads carries the SHA-256 of its text");
    LineSection commandLine;
    commandLine.port = "ttyUSB0";
    try {
        const LineChoice line = ResolveLine(commandLine, plan);
        Require(line.port == "ttyUSB0", "the command line's port wins");
    } catch (const std::invalid_argument&) {
        Require(false, "the line fields of a plan that loads are ones the check takes");
    }
}

// What one reading gave, to compare two readings of the same text.
std::string Outcome(const std::string& text) {
    try {
        const rtu::check::CheckPlan plan = rtu::check::ParsePlanText(text, kSource);
        CheckPlan(plan);
        return "loaded " + std::to_string(plan.walk.size()) + " " +
               std::to_string(plan.follow.size()) + " " + plan.line.address.value_or("-") + " " +
               plan.line.baud.value_or("-") + " " + std::to_string(plan.timing.reads);
    } catch (const rtu::check::PlanError& error) {
        CheckRefusal(error, text);
        return error.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Require(Outcome(text) == Outcome(text), "reading the same text twice gives the same answer");
    return 0;
}
