/*
 * Computes the figures of a series of readings and how well they fit between two limits. Summarize
 * gives the overall deviation and WithinSigma the one between neighbours; either can be passed to
 * CapabilityOf as sigma. What cannot be computed comes back as NaN, so callers test for that
 * before they print or draw.
 */
#include "stats/summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rtu::stats {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kD2 = 1.128; // E[range of two normal values] / sigma

// All sums are kept in Real, so the long double form rounds to double only when it stores its
// results.
template <typename Real> Summary SummarizeAny(std::span<const Real> values) {
    Summary summary;
    summary.count = values.size();
    summary.deviation = kNaN;
    if (values.empty()) {
        summary.mean = kNaN;
        summary.min = kNaN;
        summary.max = kNaN;
        return summary;
    }
    Real sum = 0.0;
    Real least = values.front();
    Real greatest = values.front();
    for (const Real x : values) {
        sum += x;
        least = std::min(least, x);
        greatest = std::max(greatest, x);
    }
    summary.min = static_cast<double>(least);
    summary.max = static_cast<double>(greatest);
    const auto n = static_cast<Real>(values.size());
    const Real mean = sum / n;
    // The deviations' sum is zero but for the first pass's rounding: add it back (the corrected
    // two-pass algorithm of Chan, Golub and LeVeque).
    Real squares = 0.0;
    Real residue = 0.0;
    for (const Real x : values) {
        const Real d = x - mean;
        squares += d * d;
        residue += d;
    }
    summary.mean = static_cast<double>(mean + residue / n);
    if (values.size() >= 2) {
        summary.deviation =
            static_cast<double>(std::sqrt((squares - residue * residue / n) / (n - 1)));
    }
    return summary;
}

} // namespace

Summary Summarize(std::span<const double> values) {
    return SummarizeAny(values);
}

Summary Summarize(std::span<const long double> values) {
    return SummarizeAny(values);
}

double WithinSigma(std::span<const double> values) {
    if (values.size() < 2) {
        return kNaN;
    }
    double ranges = 0.0;
    // Order matters here: 1, 3, 2 has the ranges 2 and 1, mean 1.5, and gives 1.5 / 1.128 = 1.33.
    for (std::size_t i = 1; i < values.size(); ++i) {
        ranges += std::fabs(values[i] - values[i - 1]);
    }
    return ranges / static_cast<double>(values.size() - 1) / kD2;
}

Capability CapabilityOf(double mean, double sigma, double low, double high) {
    // Written as a negation so that a NaN sigma, as from a single reading, is caught along with
    // zero.
    if (!(sigma > 0.0) || !std::isfinite(sigma)) {
        return {kNaN, kNaN};
    }
    // With limits 3.9 and 4.1, mean 4.05 and sigma 0.01, cp is 0.2 / 0.06 = 3.33 and cpk 0.05 /
    // 0.03 = 1.67. A mean outside the limits makes cpk negative.
    return {(high - low) / (6.0 * sigma), std::min(high - mean, mean - low) / (3.0 * sigma)};
}

} // namespace rtu::stats
