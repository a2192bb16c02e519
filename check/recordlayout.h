#pragma once

#include "protocol/channels.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rtu::check {

// The columns of a module's record in a results file (ktw5093-check --csv, the station's
// --results): the same for every plan up to the readings, whose number follows the plan's reads.
// The one definition both the writer and the reader take.

// The columns every record begins with, in this order.
enum class RecordColumn : std::size_t {
    Time,         // the check's start, UTC: 2026-12-15T10:30:05Z
    Station,      // the station's name (--station, default the host name)
    Socket,       // the station's test socket; empty at a station of one
    Operator,     // who tested (--operator, the station's operator field)
    Serial,       // as scanned or given
    Attempt,      // 1 for the serial's first test in the file, then 2, 3, ...; empty without serial
    Verdict,      // PASS, FAIL, STOPPED, LINE ERROR, REFUSED
    FirstFailure, // the first failing step's name
    Marginal,     // the channels read within their marginal band: "AIN1 AIN3"
    Plan,         // the plan file as given
    PlanSha256,   // SHA-256 of the plan file's bytes
    Software,     // program and version: "ktw5093-station 1.3"
    Requests,     // requests sent, each counted once
    Retries,      // requests asked again (missing, corrupted, late or wrong answers)
    SlowestResponseMs,
    RelaysRestored,
    RecordId, // a UUID made with the record (check/recordid.h)
    Count
};
inline constexpr std::size_t kFixedColumns = static_cast<std::size_t>(RecordColumn::Count);
// Then start_DO1..start_DO4 (the relays as found), then per read the eight analog and four
// digital inputs: read1_AIN0 .. readN_DI3.
inline constexpr std::size_t kColumnsPerRead = kAnalogInputs + kDigitalInputs;
inline constexpr std::size_t kRelayColumns = kRelays;

// A text as a record keeps it: each control character but the tab (a line break above all) as
// U+FFFD, so that every record is one line of the file and a cut-off one can be told.
std::string RecordText(std::string_view text);

// Every column name of a record of a plan with `reads` reads, in order.
std::vector<std::string> RecordColumns(int reads);

// A plan with operator steps ([[ask]]) has three more columns per ask after the readings, in the
// plan's order: "ask:NAME" (the answer as the step shows it: "yes", "24.1 V"),
// "ask:NAME:verdict" (PASS, FAIL; "-" when it was not asked) and "ask:NAME:ms" (the time the
// operator took). A plan without them has the columns it always had.
inline constexpr std::size_t kColumnsPerAsk = 3;
inline constexpr const char* kNotAsked = "-";
// Where a record's readings end (its ask columns begin): told by its fields alone, as a verdict
// is never a reading's DI2.
std::size_t ReadingsEndOf(const std::vector<std::string>& fields);
std::vector<std::string> AskColumns(const std::vector<std::string>& askNames);
// The names of a header's ask columns, in order; `columnsAt` is where they begin (the header's
// size when it has none).
std::vector<std::string> AskNamesOfHeader(const std::vector<std::string>& columns,
                                          std::size_t& columnsAt);

// The name of a fixed column as its header says it.
std::string_view ColumnName(RecordColumn column);

// The number of reads whose records have `columns` as their header (with or without ask
// columns); 0 when they are no header of this layout.
int ReadsOfHeader(const std::vector<std::string>& columns);

// The columns of the layout before records carried `marginal` and `record_id` (the release 1.x
// files): the same but for those two.
std::vector<std::string> PreviousRecordColumns(int reads);
// The number of reads of a header of that layout; 0 when it is none.
int ReadsOfPreviousHeader(const std::vector<std::string>& columns);

// One line of a results file: the fields as RFC 4180 writes them (a field with a comma, a quote
// or a line break in quotes, its quotes doubled), ending in CRLF.
std::string CsvLine(const std::vector<std::string>& fields);

// A header as the programs wrote it before records carried station, operator, plan version,
// software, attempt and line quality: it begins `time,serial,verdict`.
bool IsOldLayoutHeader(const std::vector<std::string>& columns);

} // namespace rtu::check
