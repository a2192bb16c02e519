#include "check/judge.h"

#include "protocol/numbertext.h"

#include <array>
#include <charconv>

namespace rtu::check {

namespace {

constexpr int kReportDecimals = 3;

StepResult Judged(std::string name, std::string expected, std::string measured, bool pass) {
    if (pass) {
        return PassedStep(std::move(name), std::move(expected), std::move(measured));
    }
    return FailedStep(std::move(name), std::move(expected), std::move(measured),
                      FailureKind::Judgement);
}

// The shortest text that reads back as the same number: limits appear as the plan wrote them.
std::string ShortestText(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

} // namespace

std::string AnalogText(double value) {
    return FormatFixed(value, kReportDecimals, 0, ".");
}

std::string LimitsText(const AnalogLimits& limits) {
    return ShortestText(limits.low) + " .. " + ShortestText(limits.high);
}

std::string RelayStatesText(const RelayStates& states) {
    std::string text;
    for (const std::uint8_t state : states) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(state);
    }
    return text;
}

RelayStates RelaysOf(const StatusValues& values) {
    return values.outputs;
}

std::vector<StepResult> JudgeReading(const CheckPlan& plan, const StatusValues& values,
                                     const std::string& prefix) {
    std::vector<StepResult> rows;
    for (int k = 0; k < kAnalogInputs; ++k) {
        const double value = values.analog[static_cast<std::size_t>(k)];
        const auto& limits = plan.analog[static_cast<std::size_t>(k)];
        const std::string name = prefix + " AIN" + std::to_string(k);
        if (!limits) {
            rows.push_back(ReportedStep(name, AnalogText(value)));
            continue;
        }
        // A NaN is within no limits: the comparisons are false.
        const bool within = value >= limits->low && value <= limits->high;
        rows.push_back(Judged(name, LimitsText(*limits), AnalogText(value), within));
    }
    for (int i = 0; i < kDigitalInputs; ++i) {
        const std::uint8_t value = values.inputs[static_cast<std::size_t>(i)];
        const auto& wanted = plan.digital[static_cast<std::size_t>(i)];
        const std::string name = prefix + " DI" + std::to_string(i);
        if (!wanted) {
            rows.push_back(ReportedStep(name, std::to_string(value)));
            continue;
        }
        rows.push_back(
            Judged(name, std::to_string(*wanted), std::to_string(value), value == *wanted));
    }
    return rows;
}

std::vector<StepResult> JudgeRelays(const CheckPlan& plan, const StatusValues& values,
                                    const RelayStates& expected, const std::string& prefix) {
    std::vector<StepResult> rows;
    const RelayStates measured = RelaysOf(values);
    rows.push_back(Judged(prefix + " DO", RelayStatesText(expected), RelayStatesText(measured),
                          measured == expected));
    // An input follows the relay as it reads back, so a relay that did not switch fails its own
    // row and not its loop-back's as well.
    for (const FollowRule& rule : plan.follow) {
        const std::uint8_t relay = measured[static_cast<std::size_t>(rule.relay - 1)];
        const std::uint8_t input = values.inputs[static_cast<std::size_t>(rule.input)];
        rows.push_back(Judged(prefix + " DI" + std::to_string(rule.input),
                              "DO" + std::to_string(rule.relay) + " = " + std::to_string(relay),
                              std::to_string(input), input == relay));
    }
    return rows;
}

} // namespace rtu::check
