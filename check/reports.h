#pragma once

#include "check/runner.h"

#include <ostream>
#include <string>

namespace rtu::check {

// What the records carry besides the outcome.
struct ReportContext {
    std::string serial;   // --serial, the module's serial number; may be empty
    std::string planName; // the plan file
    LineChoice line;
};

// The table on stdout: step, expected, measured, response time, PASS/FAIL; then the verdict
// line. `colour` only when writing to a terminal.
void WriteTable(std::ostream& out, const CheckOutcome& outcome, bool colour);

// JUnit XML as CI servers and MES readers take it: one testsuite, one testcase per judged step,
// a <failure> with expected and measured for each failed one. Throws std::runtime_error when the
// file cannot be written.
void WriteJUnit(std::ostream& out, const CheckOutcome& outcome, const ReportContext& context);
void WriteJUnitFile(const std::string& path, const CheckOutcome& outcome,
                    const ReportContext& context);

// One CSV record per module (RFC 4180, point decimals): time, serial, verdict, every measured
// value, the slowest response. The header is written when the file is new or empty.
std::string CsvHeader(const CheckPlan& plan);
std::string CsvRow(const CheckOutcome& outcome, const ReportContext& context,
                   const CheckPlan& plan);
// Why records of `plan` cannot be appended to the CSV file at `path`, checked before a module
// is tested; empty when they can. A file that cannot be appended to is refused, and so is one
// begun with other columns (another plan's number of reads): its records would no longer line
// up with its header. A missing file is made (empty).
std::string CsvFileProblem(const std::string& path, const CheckPlan& plan);
// Appends the row (and the header first if needed); throws std::runtime_error on failure.
void AppendCsvFile(const std::string& path, const CheckOutcome& outcome,
                   const ReportContext& context, const CheckPlan& plan);

} // namespace rtu::check
