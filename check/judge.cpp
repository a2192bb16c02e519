#include "check/judge.h"

#include "protocol/numbertext.h"

#include <array>
#include <charconv>
#include <cmath>

namespace rtu::check {

namespace {

constexpr std::size_t kReportDecimals = 3;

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

// A limit at the precision the module sends: the nearest 32-bit float. The plan reader keeps
// limits within the float range.
float AtModulePrecision(double limit) {
    return static_cast<float>(limit);
}

std::string WithUnit(std::string text, const std::string& unit) {
    return unit.empty() ? text : text + " " + unit;
}

} // namespace

std::string AnalogText(float value) {
    if (!std::isfinite(value) || value == 0.0F) {
        return FormatFixed(value, kReportDecimals, 0, ".");
    }
    // Every float the module can send has its own text, so a reading one float beyond a limit
    // never prints as the limit: the shortest decimal that reads back as this float, with at
    // least three decimals as the reports have always shown them.
    std::array<char, 64> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ptr;
    std::string shown(text.data(), end);
    const std::size_t point = shown.find('.');
    const std::size_t decimals = point == std::string::npos ? 0 : shown.size() - point - 1;
    if (point == std::string::npos) {
        shown += '.';
    }
    if (decimals < kReportDecimals) {
        shown.append(kReportDecimals - decimals, '0');
    }
    return shown;
}

std::string LimitsText(const AnalogLimits& limits) {
    return WithUnit(ShortestText(limits.low) + " .. " + ShortestText(limits.high), limits.unit);
}

bool IsMarginal(const AnalogLimits& limits, float value) {
    if (!(limits.marginalPercent > 0.0)) {
        return false;
    }
    const double band = (limits.high - limits.low) * limits.marginalPercent / 100.0;
    return value < AtModulePrecision(limits.low + band) ||
           value > AtModulePrecision(limits.high - band);
}

bool WithinLimits(const AnalogLimits& limits, float value) {
    // The module sends a float: a limit is taken at that precision, so that a reading on the
    // limit as written (12.1 sent as 12.1000004) lies on it.
    return value >= AtModulePrecision(limits.low) && value <= AtModulePrecision(limits.high);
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

RelayStates LeftStates(const CheckPlan& plan, const RelayStates& found) {
    return plan.relaysLeft == RelaysLeft::AsFound ? found : RelayStates{};
}

std::optional<StepResult> RelaysFoundOn(const StatusValues& values) {
    std::string on;
    const RelayStates relays = RelaysOf(values);
    for (std::size_t r = 0; r < relays.size(); ++r) {
        if (relays[r] != 0) {
            on += (on.empty() ? "DO" : ", DO") + std::to_string(r + 1);
        }
    }
    if (on.empty()) {
        return std::nullopt;
    }
    return ReportedStep(kRelaysFoundStep, on + " on");
}

std::vector<StepResult> JudgeReading(const CheckPlan& plan, const StatusValues& values,
                                     const std::string& prefix) {
    std::vector<StepResult> rows;
    for (int k = 0; k < kAnalogInputs; ++k) {
        const float value = values.analog[static_cast<std::size_t>(k)];
        const auto& limits = plan.analog[static_cast<std::size_t>(k)];
        const std::string name = prefix + " AIN" + std::to_string(k);
        if (!limits) {
            rows.push_back(ReportedStep(name, AnalogText(value)));
            continue;
        }
        const bool within = WithinLimits(*limits, value);
        StepResult row =
            Judged(name, LimitsText(*limits), WithUnit(AnalogText(value), limits->unit), within);
        row.unit = limits->unit;
        row.marginal = within && IsMarginal(*limits, value);
        rows.push_back(std::move(row));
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
