#pragma once

#include <cstddef>

namespace rtu::stats {

// How a channel's capability is marked, the same in the station's page and in the reports:
// amber (watch the channel), red (not capable), none, or unknown (no figure yet).
enum class CapabilityMark { Unknown, Capable, Watch, Poor };

// Below this Cpk a process is marked (amber), below the second it is not capable (red).
inline constexpr double kCpkWatch = 1.33;
inline constexpr double kCpkPoor = 1.0;
// A share of failures above what a Cpk of 1.0 lets through at its nearer limit (3 sigma: 0.135 %)
// marks a channel red whatever its indices; any failure at all marks it amber at least.
inline constexpr double kPoorFailureShare = 0.00135;

// One index (Cpk or Ppk) on its own; NaN: Unknown.
CapabilityMark MarkOfIndex(double index);

struct CapabilityJudgement {
    CapabilityMark mark = CapabilityMark::Unknown;
    // The failures in the window mark the channel worse than its Cpk and Ppk do: the moving
    // range of a drifting channel cannot see the drift, its failures can.
    bool byFailures = false;
    bool operator==(const CapabilityJudgement&) const = default;
};

// The worse of Cpk and Ppk, made worse by `failures` readings of `count` beyond the limits.
CapabilityJudgement JudgeCapability(double cpk, double ppk, std::size_t failures,
                                    std::size_t count);

} // namespace rtu::stats
