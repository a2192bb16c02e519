#pragma once

#include "check/resultsfile.h"
#include "database/connection.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rtu::database {

// Which judged records (PASS or FAIL) the statistics are taken over, as the check program's
// stats command filters a results file.
struct StatsFilter {
    std::optional<std::chrono::sys_seconds> since;
    std::optional<std::string> station;
    std::optional<std::string> socket;
    std::optional<std::string> planSha256;
    std::size_t last = 0; // the last N judged; 0: every one
};

// The judged records of the `records` table the filter keeps, oldest first, with the fields the
// statistics use (the first read's analog inputs among them). With a count, one record more
// than it when there is one, so that the caller's selection can tell that the window is not the
// whole population. Throws DatabaseError.
std::vector<check::ResultRecord> ReadStatsRecords(Connection& connection,
                                                  const StatsFilter& filter);

} // namespace rtu::database
