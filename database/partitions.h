#pragma once

#include "database/connection.h"

#include <string>
#include <vector>

namespace rtu::database {

// The months of records and steps (schema version 3: partitioned by UTC month, with a DEFAULT
// partition for a time beyond the months made). Both are the administrator's work: the stations'
// role may only insert.

// A month made by Maintain, with the rows moved into it from the DEFAULT partitions.
struct MonthMade {
    std::string month; // "2027-03"
    long recordsMoved = 0;
    long stepsMoved = 0;
};

// Makes the months from this one to `monthsAhead` months on that are missing, and a month for
// every row waiting in the DEFAULT partitions (moved into it), in one transaction. Returns what
// it made, oldest first.
std::vector<MonthMade> MaintainMonths(Connection& connection, int monthsAhead);

// What `PruneMonths` would drop for a boundary, or why it will not.
struct PrunePlan {
    std::string before;              // "2026-07-01": the first day kept
    std::vector<std::string> months; // "2026-01", ..., each a partition of records and of steps
    std::vector<std::string> tables; // the partitions to detach and drop, steps first
    std::size_t stepTables = 0;      // how many of them are of steps
    long records = 0;
    long steps = 0;
    std::string refusal; // not empty: nothing may be dropped, and why
};

// The whole months before `before` ("YYYY-MM-01", a month's first day in UTC): refused for any
// other date, for a partition that the date cuts into, and while rows older than it wait in the
// DEFAULT partitions (MaintainMonths moves them first).
PrunePlan PlanPrune(Connection& connection, const std::string& before);

// Detaches and drops the plan's partitions in one transaction, after counting them again under
// lock; returns the records and steps dropped (the plan with its counts of that moment). Throws
// DatabaseError (Schema) when the plan is a refusal.
PrunePlan PruneMonths(Connection& connection, const std::string& before);

} // namespace rtu::database
