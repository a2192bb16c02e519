/*
 * Finds the channels that passed close to a limit and turns them into the texts of the reports.
 * MarginalReadings condenses the steps to one entry per channel; the text functions format that
 * list, and MarginalChannelsOf splits the column again.
 */
#include "check/marginal.h"

#include <algorithm>

namespace rtu::check {

std::vector<MarginalReading> MarginalReadings(const std::vector<StepResult>& steps) {
    std::vector<MarginalReading> readings;
    for (const StepResult& step : steps) {
        if (!step.marginal || step.verdict != StepVerdict::Pass) {
            continue;
        }
        // "read 2 AIN1": the channel is the name's last word. An operator's reading is its whole
        // name, its blanks as '_' (the column separates channels by blanks).
        const std::size_t blank = step.name.rfind(' ');
        std::string channel = blank == std::string::npos ? step.name : step.name.substr(blank + 1);
        if (step.kind == kAskStepKind) {
            channel = step.name;
            std::replace(channel.begin(), channel.end(), ' ', '_');
        }
        // The first reading wins: with "read 1 AIN1" and "read 2 AIN1" both marginal, AIN1 appears
        // once, with the value of read 1.
        const bool seen = std::any_of(readings.begin(), readings.end(),
                                      [&channel](const auto& r) { return r.channel == channel; });
        if (!seen) {
            readings.push_back({std::move(channel), step.measured});
        }
    }
    return readings;
}

std::string MarginalColumnText(const std::vector<MarginalReading>& readings) {
    std::string text;
    for (const MarginalReading& reading : readings) {
        text += (text.empty() ? "" : " ") + reading.channel;
    }
    return text;
}

// "AIN1 AIN3" is cut at 4 and then at its end, 9, where `at` becomes 10 and ends the loop. Empty
// pieces between repeated blanks are skipped; the '_' of an operator's channel stays.
std::vector<std::string> MarginalChannelsOf(std::string_view column) {
    std::vector<std::string> channels;
    std::size_t at = 0;
    while (at < column.size()) {
        const std::size_t blank = std::min(column.find(' ', at), column.size());
        if (blank > at) {
            channels.emplace_back(column.substr(at, blank - at));
        }
        at = blank + 1;
    }
    return channels;
}

std::string MarginalReadingsText(const std::vector<MarginalReading>& readings) {
    std::string text;
    for (const MarginalReading& reading : readings) {
        text += (text.empty() ? "" : ", ") + reading.channel + " " + reading.measured;
    }
    return text;
}

} // namespace rtu::check
