/*
 * Sorts values into equal bins over a range stretched to hold both them and the limits, and finds
 * where the marginal band ends inside those limits.
 */
#include "stats/histogram.h"

#include <algorithm>
#include <cmath>

namespace rtu::stats {

Histogram HistogramOf(std::span<const double> values,
                      const std::optional<check::AnalogLimits>& limits, std::size_t bins) {
    double low = limits ? limits->low : 0.0;
    double high = limits ? limits->high : 0.0;
    if (!limits && !values.empty()) {
        low = high = values.front();
    }
    for (const double x : values) {
        low = std::min(low, x);
        high = std::max(high, x);
    }
    // A margin of a tenth beyond the limits, so that a limit is never the frame.
    double span = high - low;
    // Without limits, equal values or none give a zero span, and the bin width would become a
    // divisor of zero.
    if (!(span > 0.0)) {
        span = std::max(std::fabs(low) * 0.01, 1e-6);
    }
    Histogram histogram;
    // Limits 10 and 20 with 24 bins and values inside them: from 9, width 0.5, so the last bin
    // ends at 21.
    histogram.from = low - span * 0.1;
    histogram.width = span * 1.2 / static_cast<double>(bins);
    histogram.counts.assign(bins, 0);
    for (const double x : values) {
        const double at = std::floor((x - histogram.from) / histogram.width);
        const auto bin =
            static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(bins - 1)));
        ++histogram.counts[bin];
    }
    return histogram;
}

std::optional<MarginalEdges> MarginalEdgesOf(const check::AnalogLimits& limits) {
    if (!(limits.marginalPercent > 0.0)) {
        return std::nullopt;
    }
    // Limits 10 and 20 at 5 percent: band 0.5, edges 10.5 and 19.5.
    const double band = (limits.high - limits.low) * limits.marginalPercent / 100.0;
    return MarginalEdges{limits.low + band, limits.high - band};
}

} // namespace rtu::stats
