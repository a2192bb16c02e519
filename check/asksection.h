#pragma once

// The plan reader's part for the [[ask]] tables; private to check/ (it takes toml++'s nodes).

#include "check/analogsection.h"
#include "check/askplan.h"

#include <toml++/toml.h>

#include <string>
#include <vector>

namespace rtu::check {

// Reads the [[ask]] array into `plan.asks`; `planFolder` is where pictures are looked for.
void ReadAskSection(const toml::node& node, CheckPlan& plan, const std::string& planFolder,
                    const PlanRefusal& refuse, const PlanTextReader& text);

// What can only be judged once the whole plan is read: each relay an ask is held on for is in
// the walk, no ask is named as a step of the check, and each picture is there and an image
// (read into its ask).
void CheckAsks(CheckPlan& plan, const PlanRefusal& refuse);

} // namespace rtu::check
