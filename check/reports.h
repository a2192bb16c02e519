#pragma once

#include "check/recordid.h"
#include "check/runner.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace rtu::check {

// What the records carry besides the outcome and the plan: who tested which module where, with
// what, and the how-manieth time.
struct ReportContext {
    std::string serial;   // --serial, the module's serial number; may be empty
    std::string planName; // the plan file
    LineChoice line;
    // Initialised, so that a context given by its first fields alone says nothing of these.
    std::string planSha256{};     // of the plan file's bytes (CheckPlan::sha256)
    std::string station{};        // the station's name (default the host name)
    std::string socket{};         // the station's test socket; empty at a station of one
    std::string operatorId{};     // who tested; may be empty
    std::string software{};       // "ktw5093-check 1.3"
    std::optional<int> attempt{}; // the serial's test in the results file; unset without serial
    // The record's identity in every report of it (results file, JUnit, database): made with
    // the context, which is made for one module's records.
    std::string recordId = NewRecordId();
};

// The table on stdout: step, expected, measured, response time, PASS/FAIL; then the verdict
// line. `colour` only when writing to a terminal.
void WriteTable(std::ostream& out, const CheckOutcome& outcome, bool colour);

// JUnit XML as CI servers and MES readers take it: one testsuite, one testcase per judged step,
// a <failure> with expected and measured for each failed one. The file is replaced whole (never
// left empty or cut short); throws std::runtime_error when it cannot be written.
void WriteJUnit(std::ostream& out, const CheckOutcome& outcome, const ReportContext& context);
void WriteJUnitFile(const std::string& path, const CheckOutcome& outcome,
                    const ReportContext& context);

// One CSV record per module (RFC 4180, point decimals), the columns of check/recordlayout.h:
// time, station, operator, serial, attempt, verdict, plan and its SHA-256, software, the line's
// requests and retries, every measured value. The header is written when the file is new or
// empty.
std::string CsvHeader(const CheckPlan& plan);
std::string CsvRow(const CheckOutcome& outcome, const ReportContext& context,
                   const CheckPlan& plan);
// Appends the row (and the header first if needed) in one write under the file's lock, a file of
// the previous layout rewritten first under the same lock (check/resultsupgrade.h), on the disk
// when it returns (check::SharedResultsFile: a last line that is no record is moved aside first;
// returns its bytes). Throws std::runtime_error on failure, leaving the file as it was.
std::size_t AppendCsvFile(const std::string& path, const CheckOutcome& outcome,
                          const ReportContext& context, const CheckPlan& plan);

} // namespace rtu::check
