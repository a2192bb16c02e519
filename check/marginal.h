#pragma once

#include "check/steps.h"

#include <string>
#include <string_view>
#include <vector>

namespace rtu::check {

// A channel read within its marginal band: its first such reading of the check.
struct MarginalReading {
    std::string channel;  // "AIN1"
    std::string measured; // "12.095 V", as the step shows it
};

// The channels whose judged readings passed within their marginal band, each once, in the order
// the steps first show them.
std::vector<MarginalReading> MarginalReadings(const std::vector<StepResult>& steps);

// The record's `marginal` column: the channels separated by a blank ("AIN1 AIN3"); empty: none.
std::string MarginalColumnText(const std::vector<MarginalReading>& readings);
// The column read back: its channel names.
std::vector<std::string> MarginalChannelsOf(std::string_view column);

// "AIN1 12.095 V, AIN3 4.010": what the verdict line and the banner name.
std::string MarginalReadingsText(const std::vector<MarginalReading>& readings);

} // namespace rtu::check
