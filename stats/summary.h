#pragma once

#include <cstddef>
#include <span>

namespace rtu::stats {

// Count, mean, sample standard deviation (n - 1), least and greatest of a series.
struct Summary {
    std::size_t count = 0;
    double mean = 0.0;
    double deviation = 0.0; // NaN below two values
    double min = 0.0;
    double max = 0.0;
};

// Two passes (the mean, then the squares of the deviations from it, corrected by their sum), so
// that values far from zero with a small scatter (12.000 V +- 0.001) lose no digits. Every value
// must be finite; the caller leaves out readings that are not. The long double form takes data
// that a double cannot hold exactly enough (NIST's NumAcc4: 10000000.1 is 3.7e-10 off in a double).
Summary Summarize(std::span<const double> values);
Summary Summarize(std::span<const long double> values);

// The scatter within: the mean moving range of neighbours over d2 = 1.128, the sigma of an
// individuals chart and of Cp/Cpk. NaN below two values.
double WithinSigma(std::span<const double> values);

// Cp = (high - low) / 6 sigma; Cpk = min(high - mean, mean - low) / 3 sigma. With the overall
// standard deviation as sigma they are Pp and Ppk. NaN when sigma is not above zero.
struct Capability {
    double cp = 0.0;
    double cpk = 0.0;
};
Capability CapabilityOf(double mean, double sigma, double low, double high);

} // namespace rtu::stats
