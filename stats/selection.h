#pragma once

#include "check/resultsfile.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rtu::stats {

inline constexpr std::size_t kDefaultLastModules = 50;

// Which records the figures are taken over: judged modules (PASS or FAIL; a line fault, a stop
// or a refusal judges nothing) of the station, socket and plan version asked for, since a time,
// the last `lastModules` of them (0: every one, the whole population).
struct Selection {
    std::optional<std::chrono::sys_seconds> since;
    std::optional<std::string> station;
    std::optional<std::string> socket;
    std::optional<std::string> planSha256;
    std::size_t lastModules = kDefaultLastModules;
};

struct Selected {
    std::vector<const check::ResultRecord*> records; // in the file's order
    bool wholePopulation = true; // no record the filters keep was left out by the count
};

// `records` in the order they were written (a results file's, or several files' one after the
// other).
Selected SelectRecords(const std::vector<check::ResultRecord>& records, const Selection& selection);

} // namespace rtu::stats
