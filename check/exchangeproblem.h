#pragma once

#include "link/rtumaster.h"

#include <chrono>
#include <string>

namespace rtu::check {

// Why a request got no good answer, for the report ("no answer", "late answer (230 ms)",
// "wrong answer 01 03 ..."); empty when it got one. `deadline` is the plan's response time.
std::string ProblemText(const RequestResult& result, std::chrono::milliseconds deadline);

} // namespace rtu::check
