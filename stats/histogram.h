#pragma once

#include "check/plan.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace rtu::stats {

// Counts of values in equal bins over a range that holds the values and the limits, for the
// station's page and the report to draw alike.
struct Histogram {
    double from = 0.0;
    double width = 1.0;              // of one bin
    std::vector<std::size_t> counts; // values in [from + i width, from + (i + 1) width)
    double To() const { return from + width * static_cast<double>(counts.size()); }
};

inline constexpr std::size_t kHistogramBins = 24;

Histogram HistogramOf(std::span<const double> values,
                      const std::optional<check::AnalogLimits>& limits,
                      std::size_t bins = kHistogramBins);

// The marginal band's inner edges: low + band and high - band; none without a band.
struct MarginalEdges {
    double low = 0.0;
    double high = 0.0;
};
std::optional<MarginalEdges> MarginalEdgesOf(const check::AnalogLimits& limits);

} // namespace rtu::stats
