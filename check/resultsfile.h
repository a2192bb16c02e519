#pragma once

#include "check/plan.h"
#include "check/reports.h"
#include "check/runner.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rtu::check {

// Reading a results file back (the columns of check/recordlayout.h): what the station rebuilds
// its day from and what attempts and the retest policy are counted from. The file is outside
// input (edited by hand, copied, cut short by a crash), so the reader takes any bytes and either
// returns the records or says which line is wrong and why.

// One record, the columns the books and the statistics need; of the readings, the first read's
// analog inputs.
// A record's time: the check's start, to the millisecond (check/reporttexts.h RecordTimeText).
using RecordTime = std::chrono::sys_time<std::chrono::milliseconds>;

// An operator step's answer as the record keeps it (check/recordlayout.h's ask columns).
struct KeptAnswer {
    std::string name;
    std::string answer;  // "yes", "done", "24.1 V"; empty when it was not asked
    std::string verdict; // PASS, FAIL; empty when it was not asked
    std::string ms;      // the time the operator took
};

struct ResultRecord {
    std::size_t line = 0; // 1-based line of the file
    RecordTime time{};
    std::string station;
    std::string socket; // empty at a station of one socket
    std::string operatorId;
    std::string serial;
    std::optional<int> attempt; // unset: the record has none (no serial)
    CheckVerdict verdict = CheckVerdict::Fail;
    std::string firstFailure;
    std::string plan;       // the plan file as given
    std::string planSha256; // of its bytes
    std::string marginal;   // channels read within their marginal band: "AIN1 AIN3"
    std::string recordId; // derived from the line for a record of the previous layout
    int requests = 0;
    int retries = 0;
    // read1_AIN0 .. read1_AIN7; NaN where the read got no answer (or the text is no number).
    std::array<float, kAnalogInputs> analog{};
    std::vector<KeptAnswer> asks; // in the header's order
};

// A last line without its line end that does not read as a record (nor as the header): a write
// cut short, or a line edited by hand. It is reported and not counted; the next record written
// moves it aside (check/reportfile.h). A last line that reads as a whole record is a record.
struct TornLine {
    std::size_t line = 0;   // 1-based
    std::size_t offset = 0; // where it starts in the file
    std::size_t bytes = 0;
};
struct ResultsContents {
    int reads = 0; // the header's number of reads; 0 with no header yet (a new or empty file)
    // Begun by a release before records carried marginal and record_id: read as it is, rewritten
    // with the new columns before a record is added (check/resultsupgrade.h).
    bool previousLayout = false;
    std::vector<std::string> asks; // the names of the header's operator steps
    std::vector<ResultRecord> records;
    std::optional<TornLine> torn;
};

class ResultsFileError : public std::runtime_error {
public:
    enum class Kind {
        OldLayout,  // begun before records carried station, operator, plan version, ...
        NotResults, // its first line is not a header of this layout
        BadRecord,  // a complete line that is no record of its header
        NotUtf8,    // a line that is not UTF-8 text (a spreadsheet saved it in GBK, say)
    };
    ResultsFileError(Kind kind, std::size_t line, std::string reason);
    Kind What() const { return m_kind; }
    std::size_t Line() const { return m_line; }
    const std::string& Reason() const { return m_reason; }

private:
    Kind m_kind;
    std::size_t m_line;
    std::string m_reason;
};

// Where reading a results file stopped, to go on from there when more was appended.
struct ResultsPosition {
    std::size_t offset = 0;      // bytes of the file read
    std::size_t line = 1;        // the number of the next line
    std::size_t width = 0;       // the header's fields; 0 before a header was read
    int reads = 0;               // the header's number of reads
    bool previousLayout = false; // the header is of the previous layout
    std::vector<std::string> asks; // the header's operator steps, by name
    std::size_t asksAt = 0;        // the column their fields begin in
    // The last line read was whole (a header or a record) but had no line end: what completes
    // it ("\r\n", or "\n" after a lone CR). The next writer adds it before its record.
    std::string openLineEnd;
};

// The fields of one line (without its line end), RFC 4180: at most `most` are taken. Returns
// why the line is no record, or nothing.
std::string SplitRecordFields(std::string_view line, std::size_t most,
                              std::vector<std::string>& fields);

// A record of the previous layout given the current one's columns: `marginal` empty and the
// record_id derived from the line (`row`, without its line end; `repeat`, the same line's
// earlier count in the file).
void WidenPreviousRecord(std::vector<std::string>& fields, std::string_view row,
                         std::size_t repeat);

// Reads the text of a results file. Throws ResultsFileError. A UTF-8 byte-order mark at the
// start is taken (and kept in the file); lines that are not UTF-8 are refused.
ResultsContents ReadResultsText(std::string_view text);
// Reads `text`, the file's bytes from position.offset on, and moves `position` past every whole
// line read (not past a torn last line). Throws ResultsFileError; `position` is then as it was.
ResultsContents ReadResultsText(std::string_view text, ResultsPosition& position);

// The results file at `path` read: `problem` says why records cannot be appended to it
// ("path:line: reason"), empty when they can; a missing file is empty. Makes and changes nothing.
struct ResultsFileState {
    std::string problem;
    ResultsContents contents; // empty when there is a problem
    // What kind of problem, where one is in a line of the file (a front end words it itself).
    std::optional<ResultsFileError::Kind> problemKind;
    std::size_t problemLine = 0;
    // The file was moved away, deleted or replaced since it was read.
    bool replaced = false;
};
// The problem `error` of the file at `path` as both programs say it: "path:line: reason; what
// to do".
std::string ResultsProblemText(const std::string& path, const ResultsFileError& error);
ResultsFileState ReadResultsFile(const std::string& path);
// ... and judged for records of `plan` too (a file that can be appended to, of the same number
// of reads): the one results-file rule of both programs.
ResultsFileState InspectResultsFile(const std::string& path, const CheckPlan& plan);

// The record that the row of `outcome` reads back as (check/reports.h writes it), for the books
// of a record just kept.
ResultRecord RecordOf(const CheckOutcome& outcome, const ReportContext& context);

// "2026-12-15T10:30:05.123Z", as the records write the time, or "2026-12-15T10:30:05Z" (whole
// seconds, as earlier releases wrote it); none for any other text.
std::optional<RecordTime> RecordTimeFromText(std::string_view text);

} // namespace rtu::check
