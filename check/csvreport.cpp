/*
 * Builds the header and the row of the CSV results file from a plan and a check's outcome, and
 * appends the row to the shared file. The columns depend on the plan: its number of reads and its
 * asks decide how many follow the fixed ones. CsvHeader and CsvRow must therefore be given the
 * same plan and keep the same order, fixed columns, relays at the start, readings, then asks.
 */
#include "check/judge.h"
#include "check/recordlayout.h"
#include "check/reportfile.h"
#include "check/reports.h"
#include "check/reporttexts.h"
#include "check/resultsfile.h"
#include "check/sharedresults.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace rtu::check {

std::string CsvHeader(const CheckPlan& plan) {
    std::vector<std::string> columns = RecordColumns(plan.timing.reads);
    // The ask columns carry names written in the plan, so they go through RecordText as the row's
    // free texts do.
    for (std::string& column : AskColumns(AskNames(plan.asks))) {
        columns.push_back(RecordText(column));
    }
    return CsvLine(columns);
}

std::string CsvRow(const CheckOutcome& outcome, const ReportContext& context,
                   const CheckPlan& plan) {
    // Checked before anything is built, so AppendCsvFile throws here without having appended a
    // row.
    if (!IsRecordId(context.recordId)) {
        throw std::invalid_argument("a record without a record_id: " + context.recordId);
    }
    const ResultRecord kept = RecordOf(outcome, context);
    // Each by its column, so that the reader and the header cannot go out of step with it.
    std::vector<std::string> fields(kFixedColumns);
    // Fills a fixed column by its enumerator, so the order of the calls below does not matter.
    // From the relays on, fields are pushed, and there the order does decide the column.
    auto set = [&fields](RecordColumn column, std::string text) {
        fields[static_cast<std::size_t>(column)] = std::move(text);
    };
    set(RecordColumn::Time, RecordTimeText(outcome.startedAt));
    set(RecordColumn::Station, kept.station);
    set(RecordColumn::Socket, kept.socket);
    set(RecordColumn::Operator, kept.operatorId);
    set(RecordColumn::Serial, kept.serial);
    set(RecordColumn::Attempt, kept.attempt ? std::to_string(*kept.attempt) : std::string());
    set(RecordColumn::Verdict, VerdictText(kept.verdict));
    set(RecordColumn::FirstFailure, kept.firstFailure);
    set(RecordColumn::Marginal, kept.marginal);
    set(RecordColumn::Plan, RecordText(context.planName));
    set(RecordColumn::PlanSha256, context.planSha256);
    set(RecordColumn::Software, RecordText(context.software));
    set(RecordColumn::Requests, std::to_string(kept.requests));
    set(RecordColumn::Retries, std::to_string(kept.retries));
    set(RecordColumn::SlowestResponseMs, MillisecondsText(outcome.slowestResponse));
    set(RecordColumn::RelaysRestored, RecordText(RelaysRestoredText(outcome)));
    set(RecordColumn::RecordId, kept.recordId);
    // When the relays were not read at the start, empty fields are still pushed, one per relay, to
    // keep the later columns in place.
    for (int relay = 0; relay < kRelays; ++relay) {
        fields.push_back(
            outcome.relaysAtStart
                ? std::to_string((*outcome.relaysAtStart)[static_cast<std::size_t>(relay)])
                : std::string());
    }
    // Runs to the plan's number of reads, not the number obtained: with 3 planned and 1 reading
    // present, the second and third still push their empty fields. Leaving them out would shift
    // the ask columns to the left.
    for (int r = 0; r < plan.timing.reads; ++r) {
        // A read that got no answer leaves its columns empty.
        const StatusValues* values = static_cast<std::size_t>(r) < outcome.readings.size()
                                         ? &outcome.readings[static_cast<std::size_t>(r)]
                                         : nullptr;
        for (int k = 0; k < kAnalogInputs; ++k) {
            fields.push_back(values ? AnalogText(values->analog[static_cast<std::size_t>(k)])
                                    : std::string());
        }
        for (int i = 0; i < kDigitalInputs; ++i) {
            fields.push_back(values ? std::to_string(values->inputs[static_cast<std::size_t>(i)])
                                    : std::string());
        }
    }
    // Each ask pushes three fields, asked or not: the measured text, the verdict and the response
    // time. The loop follows the plan's order, as the header does, and not the order in which the
    // steps ran.
    for (const AskStep& ask : plan.asks) {
        // An ask not reached (a line fault, a stop) leaves its columns empty.
        const auto step = std::find_if(outcome.steps.begin(), outcome.steps.end(),
                                       [&ask](const StepResult& each) {
                                           return each.kind == kAskStepKind && each.name == ask.name;
                                       });
        const bool asked = step != outcome.steps.end();
        fields.push_back(asked ? RecordText(step->measured) : std::string());
        // The verdict is never left empty: kNotAsked tells an ask that was not reached from one
        // that failed. Any verdict other than Pass is written as FAIL.
        fields.push_back(asked ? (step->verdict == StepVerdict::Pass ? "PASS" : "FAIL")
                               : kNotAsked);
        // An ask can have been reached and still have no response time; its field then stays
        // empty.
        fields.push_back(asked && step->responseTime ? MillisecondsText(*step->responseTime)
                                                     : std::string());
    }
    return CsvLine(fields);
}

std::size_t AppendCsvFile(const std::string& path, const CheckOutcome& outcome,
                          const ReportContext& context, const CheckPlan& plan) {
    SharedResultsFile file(path);
    const std::string row = CsvRow(outcome, context, plan);
    // The header is passed along with each row. The callback ignores the contents it is offered,
    // since this row does not depend on earlier ones.
    return file.Append(CsvHeader(plan), [&row](const ResultsContents&) { return row; });
}

} // namespace rtu::check
