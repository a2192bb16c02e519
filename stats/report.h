#pragma once

#include "check/plan.h"
#include "check/resultsfile.h"
#include "stats/capability.h"
#include "stats/controlchart.h"
#include "stats/selection.h"
#include "stats/summary.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rtu::stats {

// One analog channel over the window.
struct ChannelFigures {
    int channel = 0;                           // 0..7: AIN0..AIN7; -1: an operator's reading
    std::string name;                          // as the reports name it: "AIN1", "24V"
    std::optional<check::AnalogLimits> limits; // the plan's; unset: no Cp/Cpk
    std::vector<double> values;                // the first read's, in time order, finite only
    Summary summary;
    double withinSigma = 0.0;      // mean moving range / 1.128
    Capability capability;         // Cp, Cpk with the within sigma
    Capability performance;        // Pp, Ppk with the overall standard deviation
    std::size_t failures = 0;      // readings beyond the limits (the check's limit rule)
    double failureShare = 0.0;     // of the readings, 0..1
    CapabilityJudgement judgement; // the worse of Cpk and Ppk, and the failures
    std::size_t marginal = 0;      // modules whose record names the channel marginal
    double marginalShare = 0.0;    // of the judged modules in the window, 0..1
    ControlChart chart;
};

// Failures by the step that failed first, most first.
struct ParetoRow {
    std::string step;
    std::size_t count = 0;
    double cumulativeShare = 0.0; // of every failure, this row and those above, 0..1
};

// First-pass yield of one hour: modules first judged in it, and those of them that passed.
struct HourYield {
    std::chrono::sys_seconds hour{}; // its start, in the clock the caller chose (see BuildReport)
    std::size_t tested = 0;
    std::size_t passedFirst = 0;
};

struct StatsReport {
    std::size_t modules = 0; // judged modules in the window
    std::size_t failed = 0;
    bool wholePopulation = true; // every record the filters keep
    std::chrono::sys_seconds first{};
    std::chrono::sys_seconds last{};
    // The plan's judged channels, else every one with data; then the plan's typed readings
    // ([[ask]] answer = "value"), judged like a measured one.
    std::vector<ChannelFigures> channels;
    std::vector<ParetoRow> pareto;
    std::vector<HourYield> yield;
};

// The figures of the selected records. `plan` gives the limits and the channels (none: every
// channel with readings, without capability). Hours are shifted by `hourOffset` from UTC before
// they are cut (the station its time zone's; the reports UTC).
StatsReport BuildReport(const std::vector<check::ResultRecord>& records, const Selection& selection,
                        const check::CheckPlan* plan, std::size_t baseline = kDefaultBaseline,
                        std::chrono::seconds hourOffset = std::chrono::seconds(0));

// The figures of one channel's values alone (tests, the benchmark).
ChannelFigures ChannelFiguresOf(int channel, std::vector<double> values,
                                const std::optional<check::AnalogLimits>& limits,
                                std::size_t baseline = kDefaultBaseline);

} // namespace rtu::stats
