#pragma once

#include "check/plan.h"
#include "check/runner.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rtu::database {

// One judged step as the table `steps` keeps it.
struct StepRow {
    std::string name;               // "read 1 AIN0", "relay 2 on DO"
    std::string kind;               // "analog", "digital", "relay", "read-back", ... (StepKind)
    std::string expected;           // as the report says it: "3.9 .. 4.1 V", "1"
    std::optional<double> measured; // the number, where the step measured one
    std::string measuredText;       // as the report says it: "4.000 V", "1 0 0 0", "no answer"
    std::optional<double> lowLimit; // the plan's limits of an analog reading
    std::optional<double> highLimit;
    std::string unit;    // the plan's unit; empty: none
    std::string verdict; // PASS, FAIL, REPORTED
    std::optional<double> responseMs;
};

// A plan file's bytes, stored once per SHA-256.
struct PlanText {
    std::string sha256;
    std::string name; // the plan file as given
    std::string content;
};

// What a record is sent with besides its row: its steps and the plan that judged it.
struct RecordDetail {
    std::vector<StepRow> steps;
    std::optional<PlanText> plan;
};

// The kind of a step, from its name: "mode", "analog", "digital", "read", "relay", "read-back",
// "loop-back", "restore", "relays-found", "stop", "line". An operator's step is "ask" (its
// StepResult says so; its name is the plan's).
std::string StepKind(const std::string& name);

// The rows of a finished check's steps, in the order they ran.
std::vector<StepRow> StepRowsOf(const check::CheckOutcome& outcome, const check::CheckPlan& plan);

// The steps that a record of the results file still tells: its readings judged again by the
// plan that judged them (the check's own rule, so the same rows), numbered in the order the
// reads answered. A results file keeps neither the relay walk's read-backs nor response times,
// so those rows are missing; and without every read of the plan the numbering is not sure, so
// then there are none.
std::vector<StepRow> StepRowsOfRecord(const std::vector<std::string>& fields,
                                      const check::CheckPlan& plan);

// The plan file at `path` if its bytes still have `sha256`; none otherwise (gone, changed).
std::optional<PlanText> PlanTextAt(const std::string& path, const std::string& sha256);

// The details of records read back from a results file: the plan at the path each names, if it
// is still the one that judged it (each plan read once), and the steps the record tells.
class RecordDetails {
public:
    RecordDetail Of(const std::vector<std::string>& fields);
    // The plan alone (for a record whose steps are known otherwise).
    std::optional<PlanText> PlanOf(const std::vector<std::string>& fields);

private:
    struct Known {
        std::optional<PlanText> text;
        std::optional<check::CheckPlan> plan; // none where this release cannot read the text
    };
    const Known* KnownOf(const std::vector<std::string>& fields);
    std::map<std::pair<std::string, std::string>, Known> m_plans; // by path and SHA-256
};

} // namespace rtu::database
