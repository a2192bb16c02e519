/*
 * Finds the plan file that a set of records was judged by, identified by its SHA-256 and not by
 * name alone. The records' hashes go into a set that must come down to one non-empty value; the
 * plan's name is then tried as given and, if relative, under the given folders. The first regular
 * file met is loaded and its hash compared, which ends in a plan with its path or in a reason.
 */
#include "check/recordsplan.h"

#include "check/utf8path.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace rtu::check {

namespace {

// The places `named` may be, the working folder first.
std::vector<std::string> Candidates(const std::string& named,
                                    const std::vector<std::string>& folders) {
    std::vector<std::string> places{named};
    if (PathFromUtf8(named).is_relative()) {
        for (const std::string& folder : folders) {
            places.push_back(Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(named)));
        }
    }
    return places;
}

} // namespace

RecordsPlan PlanOfRecords(const std::vector<ResultRecord>& records,
                          const std::vector<std::string>& folders) {
    RecordsPlan found;
    std::set<std::string> versions;
    for (const ResultRecord& record : records) {
        versions.insert(record.planSha256);
    }
    if (versions.empty()) {
        return found;
    }
    // A lone empty hash is turned away too: it would leave nothing to compare the file with.
    if (versions.size() > 1 || versions.begin()->empty()) {
        found.why = "the records were judged by " + std::to_string(versions.size()) +
                    " versions of the plan";
        return found;
    }
    const std::string& sha256 = *versions.begin();
    // Only the hashes were compared, so the records may name the file differently; the last
    // record's name is used.
    const std::string& named = records.back().plan;
    for (const std::string& place : Candidates(named, folders)) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(PathFromUtf8(place), error)) {
            continue;
        }
        try {
            CheckPlan plan = LoadPlanFile(place);
            if (plan.sha256 != sha256) {
                // A changed file ends the search: later folders are not tried for a copy that
                // matches.
                found.why = "the plan file " + place +
                            " that the records name has changed since they were judged (its "
                            "SHA-256 is not theirs)";
                return found;
            }
            found.plan = std::move(plan);
            found.path = place;
            return found;
        } catch (const PlanError& error) {
            found.why =
                std::string("the plan file the records name cannot be read (") + error.what() + ")";
            return found;
        }
    }
    found.why = "the plan file " + named + " that the records name is not there";
    return found;
}

} // namespace rtu::check
