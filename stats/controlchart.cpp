/*
 * Builds an individuals chart and judges its points. ChartOf takes the centre and sigma from the
 * baseline points alone, then hands the whole series to RuleFlags, so later points are measured
 * against limits they did not shape. RuleFlags makes a single pass in time order, carrying run
 * lengths from point to point.
 */
#include "stats/controlchart.h"

#include "stats/summary.h"

#include <algorithm>
#include <cmath>

namespace rtu::stats {

namespace {

int Side(double value, double centre) {
    return value > centre ? 1 : (value < centre ? -1 : 0);
}

int Step(double from, double to) {
    return to > from ? 1 : (to < from ? -1 : 0);
}

} // namespace

std::string_view RuleText(ChartRule rule) {
    switch (rule) {
    case ChartRule::BeyondLimits:
        return "a point beyond 3 sigma of the mean (out of control)";
    case ChartRule::OneSide:
        return "9 points in a row on one side of the mean (drift)";
    case ChartRule::Trend:
        return "6 points in a row steadily rising or falling (trend)";
    case ChartRule::Alternating:
        return "14 points in a row alternating up and down (oscillation)";
    }
    return "";
}

std::vector<RuleFlag> RuleFlags(std::span<const double> values, double centre, double sigma) {
    std::vector<RuleFlag> flags;
    std::size_t sideRun = 0;  // points in a row on the side of the last point
    std::size_t trendRun = 0; // points in a row rising (or falling) with the last step
    std::size_t alternatingRun = 0;
    int lastSide = 0; // of the point before, 0 for the first
    int before = 0;   // the step to the point before, 0 for the first two
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = values[i];
        const int side = Side(x, centre);
        // A point exactly on the centre ends the run and counts for neither side.
        sideRun = side == 0 ? 0 : (i > 0 && lastSide == side ? sideRun + 1 : 1);
        const int step = i > 0 ? Step(values[i - 1], x) : 0;
        if (step == 0) {
            trendRun = 1;
            alternatingRun = 1;
        } else {
            // A first step or a change of direction starts at 2, because a step joins two points:
            // 1, 2, 3, 4, 5, 6 reaches a run of 6 at index 5. Equal neighbours reset both runs to
            // 1.
            trendRun = step == before ? trendRun + 1 : 2;
            alternatingRun = before == -step ? alternatingRun + 1 : 2;
        }
        if (std::fabs(x - centre) > 3.0 * sigma) {
            flags.push_back({i, ChartRule::BeyondLimits});
        }
        if (sideRun >= kOneSideRun) {
            flags.push_back({i, ChartRule::OneSide});
        }
        if (trendRun >= kTrendRun) {
            flags.push_back({i, ChartRule::Trend});
        }
        if (alternatingRun >= kAlternatingRun) {
            flags.push_back({i, ChartRule::Alternating});
        }
        lastSide = side;
        before = step;
    }
    return flags;
}

ControlChart ChartOf(std::span<const double> values, std::size_t baseline) {
    ControlChart chart;
    // Clamped because taking more elements than the span holds is undefined.
    chart.baseline = std::min(baseline, values.size());
    const std::span<const double> base = values.first(chart.baseline);
    chart.centre = Summarize(base).mean;
    chart.sigma = WithinSigma(base);
    // With sigma at zero both limits fall on the centre, and rule 1 fires at each point that
    // differs from it.
    if (!std::isfinite(chart.sigma)) {
        chart.sigma = 0.0;
    }
    chart.lower = chart.centre - 3.0 * chart.sigma;
    chart.upper = chart.centre + 3.0 * chart.sigma;
    // Without a finite centre there is nothing to judge against, so the flags stay empty.
    if (std::isfinite(chart.centre)) {
        chart.flags = RuleFlags(values, chart.centre, chart.sigma);
    }
    return chart;
}

} // namespace rtu::stats
