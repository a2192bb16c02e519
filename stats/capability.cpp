/*
 * Grades Cpk and Ppk separately, keeps the worse mark, then lets the share of failed readings
 * lower that mark but never raise it.
 */
#include "stats/capability.h"

#include <algorithm>
#include <cmath>

namespace rtu::stats {

CapabilityMark MarkOfIndex(double index) {
    // Comparisons with NaN are false, so without this test a missing index would fall through to
    // Capable.
    if (std::isnan(index)) {
        return CapabilityMark::Unknown;
    }
    return index < kCpkPoor ? CapabilityMark::Poor
                            : (index < kCpkWatch ? CapabilityMark::Watch : CapabilityMark::Capable);
}

CapabilityJudgement JudgeCapability(double cpk, double ppk, std::size_t failures,
                                    std::size_t count) {
    // The enum runs from unknown to poor: the worse of two marks is the greater.
    CapabilityJudgement judgement{std::max(MarkOfIndex(cpk), MarkOfIndex(ppk)), false};
    if (failures == 0 || count == 0) {
        return judgement;
    }
    const double share = static_cast<double>(failures) / static_cast<double>(count);
    const CapabilityMark byShare =
        share > kPoorFailureShare ? CapabilityMark::Poor : CapabilityMark::Watch;
    // Strictly worse only: 1 failure in 1000 (0.001) gives Watch, which leaves a Poor index mark
    // and byFailures untouched.
    if (byShare > judgement.mark) {
        judgement = {byShare, true};
    }
    return judgement;
}

} // namespace rtu::stats
