/*
 * Turns selected check records into the figures both reports print: per-channel statistics,
 * failures by step and hourly first-pass yield. BuildReport selects the records, gathers finite
 * readings and marginal counts in one pass, and hands each channel's values to ChannelFiguresOf,
 * which adds summary, capability, failures and control chart. With a plan, AddTypedReadings then
 * appends the operators' numeric answers through the same function. ParetoOf and YieldOf walk the
 * same selection again. Time order matters: the window's ends, the moving range, the chart and the
 * first verdict per serial take the records in the order SelectRecords gives them.
 */
#include "stats/report.h"

#include "check/judge.h"
#include "check/marginal.h"
#include "stats/firstseen.h"

#include "stats/figuretext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace rtu::stats {

namespace {

using check::ResultRecord;

// Only Fail verdicts enter, keyed by the step that failed first; an empty name forms a row of its
// own. Without failures the result is empty.
std::vector<ParetoRow> ParetoOf(const std::vector<const ResultRecord*>& records) {
    std::unordered_map<std::string, std::size_t> counts;
    std::size_t failures = 0;
    for (const ResultRecord* record : records) {
        if (record->verdict == check::CheckVerdict::Fail) {
            ++counts[record->firstFailure];
            ++failures;
        }
    }
    std::vector<ParetoRow> rows;
    rows.reserve(counts.size());
    for (const auto& [step, count] : counts) {
        rows.push_back({step, count, 0.0});
    }
    // Most first; equal counts by name, so that the order does not depend on the hash.
    std::sort(rows.begin(), rows.end(), [](const ParetoRow& a, const ParetoRow& b) {
        return a.count != b.count ? a.count > b.count : a.step < b.step;
    });
    std::size_t sum = 0;
    for (ParetoRow& row : rows) {
        sum += row.count;
        // A row exists only after a failure was counted, so the divisor is above zero. Counts 5, 3
        // and 2 give 0.5, 0.8 and 1.0.
        row.cumulativeShare = static_cast<double>(sum) / static_cast<double>(failures);
    }
    return rows;
}

// A module counts once, in the hour of its first verdict in the window, passed first time when
// that verdict is PASS (as the station's day tally counts).
std::vector<HourYield> YieldOf(const std::vector<const ResultRecord*>& records,
                               std::chrono::seconds offset) {
    std::map<std::chrono::sys_seconds, HourYield> hours;
    const std::vector<bool> first = FirstOfEachSerial(records);
    HourYield* slot = nullptr; // the records come in time order: mostly the hour before
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!first[i]) {
            continue;
        }
        const ResultRecord& record = *records[i];
        // The offset is added before the cut: with eight hours, a record at 23:30 UTC counts in
        // the hour starting 07:00 of the next day.
        const auto hour = std::chrono::floor<std::chrono::hours>(record.time + offset);
        if (slot == nullptr || slot->hour != hour) {
            // Inserting into a std::map leaves its elements in place, so the pointer stays good; a
            // record out of order merely costs another lookup.
            slot = &hours[hour];
            slot->hour = hour;
        }
        ++slot->tested;
        slot->passedFirst += record.verdict == check::CheckVerdict::Pass ? 1 : 0;
    }
    std::vector<HourYield> yield;
    yield.reserve(hours.size());
    // The map hands the hours out in ascending order. An hour without a first verdict has no
    // entry, so tested is at least 1 in each row and callers can divide by it.
    for (const auto& [hour, each] : hours) {
        yield.push_back(each);
    }
    return yield;
}

// The number of a typed reading as the record keeps it ("24.1 V"); none for a step not asked.
std::optional<double> TypedValueOf(const check::KeptAnswer& kept) {
    if (kept.verdict != "PASS" && kept.verdict != "FAIL") {
        return std::nullopt;
    }
    const std::string_view text = std::string_view(kept.answer).substr(0, kept.answer.find(' '));
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the text up to the first space, so "24.1V" is refused. from_chars also
    // reads "inf" and "nan", hence the test for a finite value.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The plan's typed readings, each a channel of its own with its limits.
void AddTypedReadings(StatsReport& report, const std::vector<const ResultRecord*>& records,
                      const check::CheckPlan& plan, std::size_t baseline) {
    for (const check::AskStep& ask : plan.asks) {
        if (ask.answer != check::AskAnswer::Value) {
            continue;
        }
        std::vector<double> values;
        std::size_t marginal = 0;
        // The marginal field is searched with underscores for spaces: a step "Supply volts" is
        // looked up as "Supply_volts".
        const std::string marginalName = [&ask] {
            std::string name = ask.name;
            std::replace(name.begin(), name.end(), ' ', '_');
            return name;
        }();
        for (const ResultRecord* record : records) {
            for (const check::KeptAnswer& kept : record->asks) {
                if (kept.name == ask.name) {
                    if (const auto value = TypedValueOf(kept)) {
                        values.push_back(*value);
                    }
                }
            }
            const std::vector<std::string> named = check::MarginalChannelsOf(record->marginal);
            // A record adds at most one, however often its field repeats the name, so the share
            // below stays within 0..1.
            marginal += std::count(named.begin(), named.end(), marginalName) > 0 ? 1 : 0;
        }
        ChannelFigures figures = ChannelFiguresOf(-1, std::move(values), ask.limits, baseline);
        figures.name = ask.name;
        figures.marginal = marginal;
        figures.marginalShare = report.modules == 0 ? 0.0
                                                    : static_cast<double>(marginal) /
                                                          static_cast<double>(report.modules);
        report.channels.push_back(std::move(figures));
    }
}

} // namespace

// Expects the values in time order, since the within sigma and the chart depend on neighbouring
// readings. Without limits, the failures stay zero and the judgement keeps its default.
ChannelFigures ChannelFiguresOf(int channel, std::vector<double> values,
                                const std::optional<check::AnalogLimits>& limits,
                                std::size_t baseline) {
    ChannelFigures figures;
    figures.channel = channel;
    figures.name = channel >= 0 ? ChannelName(channel) : std::string();
    figures.limits = limits;
    figures.values = std::move(values);
    figures.summary = Summarize(figures.values);
    figures.withinSigma = WithinSigma(figures.values);
    const double nan = std::nan("");
    // NaN stands for a capability that does not exist; Fixed prints it as "-".
    figures.capability = {nan, nan};
    figures.performance = {nan, nan};
    if (limits) {
        // Both results use the same mean and limits and differ in the sigma alone: the within
        // sigma leaves slow drift largely out, the overall deviation includes it.
        figures.capability =
            CapabilityOf(figures.summary.mean, figures.withinSigma, limits->low, limits->high);
        figures.performance = CapabilityOf(figures.summary.mean, figures.summary.deviation,
                                           limits->low, limits->high);
        // The readings are the module's floats, held exactly in the doubles.
        figures.failures = static_cast<std::size_t>(
            std::count_if(figures.values.begin(), figures.values.end(), [&](double value) {
                return !check::WithinLimits(*limits, static_cast<float>(value));
            }));
        figures.failureShare = figures.values.empty()
                                   ? 0.0
                                   : static_cast<double>(figures.failures) /
                                         static_cast<double>(figures.values.size());
        figures.judgement = JudgeCapability(figures.capability.cpk, figures.performance.cpk,
                                            figures.failures, figures.values.size());
    }
    figures.chart = ChartOf(figures.values, baseline);
    return figures;
}

StatsReport BuildReport(const std::vector<ResultRecord>& records, const Selection& selection,
                        const check::CheckPlan* plan, std::size_t baseline,
                        std::chrono::seconds hourOffset) {
    const Selected selected = SelectRecords(records, selection);
    StatsReport report;
    report.modules = selected.records.size();
    report.wholePopulation = selected.wholePopulation;
    if (!selected.records.empty()) {
        // Front and back are the window's ends because the selection is in time order; an empty
        // selection leaves both at the epoch.
        report.first = std::chrono::floor<std::chrono::seconds>(selected.records.front()->time);
        report.last = std::chrono::floor<std::chrono::seconds>(selected.records.back()->time);
    }
    // One pass over the records for every channel: a year's records are hundreds of megabytes,
    // and a pass per channel read them eight times.
    std::array<std::size_t, rtu::kAnalogInputs> marginal{};
    std::array<std::vector<double>, rtu::kAnalogInputs> values;
    for (std::vector<double>& each : values) {
        each.reserve(selected.records.size());
    }
    for (const ResultRecord* record : selected.records) {
        report.failed += record->verdict == check::CheckVerdict::Fail ? 1 : 0;
        for (std::size_t at = 0; at < values.size(); ++at) {
            if (std::isfinite(record->analog[at])) {
                values[at].push_back(record->analog[at]);
            }
        }
        if (record->marginal.empty()) {
            continue;
        }
        for (const std::string& name : check::MarginalChannelsOf(record->marginal)) {
            // Accepts "AIN" plus one digit below kAnalogInputs, which keeps the index inside the
            // array. Names of typed readings share this field and are counted in AddTypedReadings.
            if (name.size() == 4 && name.rfind("AIN", 0) == 0 && name[3] >= '0' &&
                name[3] < '0' + rtu::kAnalogInputs) {
                ++marginal[static_cast<std::size_t>(name[3] - '0')];
            }
        }
    }
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        const auto at = static_cast<std::size_t>(k);
        // With a plan, a channel shows when it has limits, even with no readings; without one, it
        // shows when it has readings.
        const std::optional<check::AnalogLimits> limits =
            plan ? plan->analog[at] : std::optional<check::AnalogLimits>();
        if (plan && !limits) {
            continue; // reported only: the plan does not judge it
        }
        if (!plan && values[at].empty()) {
            continue;
        }
        // The values are moved out, not copied, so values[at] must not be read after this line.
        ChannelFigures figures = ChannelFiguresOf(k, std::move(values[at]), limits, baseline);
        figures.marginal = marginal[at];
        figures.marginalShare = report.modules == 0 ? 0.0
                                                    : static_cast<double>(marginal[at]) /
                                                          static_cast<double>(report.modules);
        report.channels.push_back(std::move(figures));
    }
    if (plan) {
        AddTypedReadings(report, selected.records, *plan, baseline);
    }
    report.pareto = ParetoOf(selected.records);
    report.yield = YieldOf(selected.records, hourOffset);
    return report;
}

} // namespace rtu::stats
