/*
 * Gathers what would stop a test before a module is scanned, in a fixed order: plan, records,
 * port. One problem does not hide the next, so the list can hold all three; an empty list means
 * none was found.
 */
#include "station/readiness.h"

#include "check/reportfile.h"

namespace rtu::station {

std::optional<StartProblem> PlanProblem(const check::CheckPlan* plan,
                                        const std::string& planError) {
    if (plan != nullptr) {
        return std::nullopt;
    }
    using Kind = StartProblem::Kind;
    return StartProblem{planError.empty() ? Kind::NoPlan : Kind::Plan, planError, {}, 0, {}};
}

std::vector<StartProblem> StartProblems(const check::CheckPlan* plan, const std::string& planError,
                                        const ResultKeeper& keeper, const std::string& port,
                                        const std::string& readProblem) {
    using Kind = StartProblem::Kind;
    std::vector<StartProblem> problems;
    if (auto problem = PlanProblem(plan, planError)) {
        problems.push_back(std::move(*problem));
    }
    // Without a plan the results file's columns cannot be compared yet, only whether it takes
    // a record.
    std::string records = readProblem;
    // A problem found when the file was read at start stands as it is, and the file is not looked
    // at again. The keeper's own check, which covers the JUnit folder too, needs a plan.
    if (records.empty() && plan != nullptr) {
        records = keeper.Problem(*plan);
    } else if (records.empty() && !keeper.ResultsPath().empty()) {
        if (const std::string problem = check::AppendProblem(keeper.ResultsPath());
            !problem.empty()) {
            records = keeper.ResultsPath() + ": " + problem;
        }
    }
    if (!records.empty()) {
        problems.push_back({Kind::Records, records, {}, 0, {}});
    }
    if (OpenFailure absence = PortAbsence(port); absence.kind != OpenFailureKind::None) {
        // The members of a braced list are set from left to right, so the text is copied before
        // `absence` is moved from.
        problems.push_back({Kind::Port, absence.text, std::move(absence), 0, {}});
    }
    return problems;
}

} // namespace rtu::station
