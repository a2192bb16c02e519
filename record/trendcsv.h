#pragma once

#include "record/trendmodel.h"

#include <array>
#include <cstdint>
#include <string>

namespace rtu {

// The trend's samples between fromMs and toMs (both included) as CSV: a header
// "time,AIN0,..." with the chosen channels only, then one row per sample, the time as local
// ISO 8601, an empty field where the channel has a gap. Rows end with CR LF.
std::string TrendCsv(const TrendModel& model, std::int64_t fromMs, std::int64_t toMs,
                     const std::array<bool, kAnalogInputs>& channels);

} // namespace rtu
