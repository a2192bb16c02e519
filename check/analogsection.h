#pragma once

// The plan reader's part for one [analog] entry; private to check/ (it takes toml++'s nodes).

#include "check/plan.h"

#include <toml++/toml.h>

#include <functional>
#include <string>

namespace rtu::check {

// Throws: a refusal never returns.
using PlanRefusal = std::function<void(int line, const std::string& reason)>;
// A text in quotes as the plan reader takes it (refused otherwise).
using PlanTextReader = std::function<std::string(const toml::node&, const std::string& what)>;

// `AIN1 = [11.9, 12.1]` or `AIN1 = { low = 11.9, high = 12.1, unit = "V", marginal = 10 }`.
AnalogLimits ReadAnalogLimits(const toml::node& node, const std::string& name,
                              const PlanRefusal& refuse, const PlanTextReader& text);
// The table form's `unit` and `marginal`, for other steps judged the same way (an [[ask]]).
std::string ReadUnit(const toml::node& node, const std::string& name, const PlanRefusal& refuse,
                     const PlanTextReader& text);
double ReadMarginalPercent(const toml::node& node, const std::string& name,
                           const PlanRefusal& refuse, const PlanTextReader& text);

} // namespace rtu::check
