#pragma once

#include "check/plan.h"
#include "check/resultsfile.h"

#include <optional>
#include <string>
#include <vector>

namespace rtu::check {

// The plan whose limits the statistics of some records take when none is given: the plan file
// the records name, when they all name one version of it and the file there still has that
// version's SHA-256. Otherwise `why` says what stood in the way, for a note of how to give one.
struct RecordsPlan {
    std::optional<CheckPlan> plan;
    std::string path; // where it was read
    std::string why;  // empty when found, or when there are no records
};

// `folders`: where a plan named by a relative path is looked for besides the working folder
// (the results files' folders).
RecordsPlan PlanOfRecords(const std::vector<ResultRecord>& records,
                          const std::vector<std::string>& folders);

} // namespace rtu::check
