#pragma once

#include "check/plan.h"
#include "check/steps.h"
#include "protocol/statusvalues.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rtu::check {

using RelayStates = std::array<std::uint8_t, kRelays>;

// Texts of the report: a point as decimal separator whatever the locale.
// A reading as the module sent it: the shortest decimal that reads back as the same float, with
// at least three decimals ("4.000", "12.100", "12.100001"); NAN, INF, -INF.
std::string AnalogText(float value);
std::string LimitsText(const AnalogLimits& limits);     // "3.9 .. 4.1", "11.9 .. 12.1 V"
std::string RelayStatesText(const RelayStates& states); // "1 0 0 0"

// Whether a reading within the limits lies in the marginal band of one of them: below
// low + band or above high - band, band = marginalPercent of (high - low), the band's inner
// edges taken at the module's float precision as the limits are (a reading on an edge is not
// marginal).
bool IsMarginal(const AnalogLimits& limits, float value);

// The limit rule: low <= value <= high, the limits rounded to the module's 32-bit float; a NaN
// is within no limits.
bool WithinLimits(const AnalogLimits& limits, float value);

// The rows of one read of the read phase, named "<prefix> AIN0" .. "<prefix> DI3": judged where
// the plan names the input, reported otherwise. An analog reading passes when it lies within
// the limits, both ends included, once the limits are rounded to the module's 32-bit float.
std::vector<StepResult> JudgeReading(const CheckPlan& plan, const StatusValues& values,
                                     const std::string& prefix);

// After a relay switch: every relay as `expected`, and every loop-back input showing the state
// its relay reads back as.
std::vector<StepResult> JudgeRelays(const CheckPlan& plan, const StatusValues& values,
                                    const RelayStates& expected, const std::string& prefix);

// The relays as read back: the low byte of each relay register.
RelayStates RelaysOf(const StatusValues& values);

// The relays as the plan wants them when the module leaves: all off, or as `found`.
RelayStates LeftStates(const CheckPlan& plan, const RelayStates& found);

// A module found with a relay on (a check cut short left it so): the reported row "relays
// found", measured "DO2 on"; none when every relay was off.
std::optional<StepResult> RelaysFoundOn(const StatusValues& values);
inline constexpr const char* kRelaysFoundStep = "relays found";

} // namespace rtu::check
