#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace rtu::stats {

// The Western Electric / Nelson rules 1 to 4 of an individuals chart.
enum class ChartRule {
    BeyondLimits = 1, // a point beyond centre +- 3 sigma
    OneSide = 2,      // 9 points in a row on one side of the centre (a drift)
    Trend = 3,        // 6 points in a row steadily rising or falling
    Alternating = 4,  // 14 points in a row alternating up and down (two sources mixed)
};
inline constexpr std::size_t kOneSideRun = 9;
inline constexpr std::size_t kTrendRun = 6;
inline constexpr std::size_t kAlternatingRun = 14;

// A rule that fires at a point: the point that completes the run (or lies beyond the limits).
// A run longer than the rule's fires at each further point as well.
struct RuleFlag {
    std::size_t index = 0;
    ChartRule rule = ChartRule::BeyondLimits;
    bool operator==(const RuleFlag&) const = default;
};

// "9 points in a row on one side of the mean (drift)".
std::string_view RuleText(ChartRule rule);

struct ControlChart {
    std::size_t baseline = 0;    // the first this many points set the centre and sigma
    double centre = 0.0;         // their mean
    double sigma = 0.0;          // their mean moving range / 1.128
    double lower = 0.0;          // centre - 3 sigma
    double upper = 0.0;          // centre + 3 sigma
    std::vector<RuleFlag> flags; // by point, then by rule
};

inline constexpr std::size_t kDefaultBaseline = 20;

// The chart of `values` (in time order) with its centre and limits from the first `baseline`
// points (all when there are fewer) and every point judged by the four rules. A sigma of zero
// (every baseline point the same) flags no rule 1 beyond what differs from the centre.
ControlChart ChartOf(std::span<const double> values, std::size_t baseline = kDefaultBaseline);

// The rules alone, against a given centre and sigma.
std::vector<RuleFlag> RuleFlags(std::span<const double> values, double centre, double sigma);

} // namespace rtu::stats
