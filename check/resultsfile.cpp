/*
 * Turns the text of a CSV results file into records and says what is wrong when it cannot.
 * ReadResultsText cuts the text into lines, takes the first as the header, and passes later ones
 * through SplitRecordFields and RecordOf; rows of the previous layout are widened in between. What
 * the header told and how far the text was read live in a ResultsPosition, so a later call can go
 * on with only the text added since. Problems travel as ResultsFileError, which ResultsProblemText
 * turns into advice for the user, while access to the file itself is left to SharedResultsFile.
 */
#include "check/resultsfile.h"

#include "check/recordid.h"
#include "check/marginal.h"
#include "check/recordlayout.h"
#include "check/reportfile.h"
#include "check/sharedresults.h"
#include "check/utf8path.h"
#include "check/utf8text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace rtu::check {

namespace {

using Fields = std::vector<std::string>;
using Kind = ResultsFileError::Kind;

// The fields of one line, RFC 4180 with the line break outside: quoted fields with doubled
// quotes inside. At most `most` fields are taken; returns why the line is not a record, or
// nothing.
} // namespace

// One pass with `i` as the cursor, which stands on a comma or at the end of the line after each
// field. The line a,"b""c", gives three fields: a, then b"c, then an empty one after the last
// comma. An empty line gives one empty field, not none. When a reason is returned, `fields` holds
// what was split so far and is not to be used.
std::string SplitRecordFields(std::string_view line, std::size_t most, Fields& fields) {
    fields.clear();
    std::size_t i = 0;
    while (true) {
        // Reached only when a comma promised another field, so a line of exactly `most` fields
        // returns before it gets here.
        if (fields.size() == most) {
            return "more fields than the header's " + std::to_string(most);
        }
        std::string& field = fields.emplace_back();
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                const std::size_t quote = line.find('"', i);
                if (quote == std::string_view::npos) {
                    return "field " + std::to_string(fields.size()) +
                           " opens a quote that the line does not close";
                }
                field.append(line.substr(i, quote - i));
                i = quote + 1;
                // A doubled quote stands for one quote and the field goes on; a single one closes
                // it.
                if (i < line.size() && line[i] == '"') {
                    field += '"';
                    ++i;
                    continue;
                }
                break;
            }
            if (i < line.size() && line[i] != ',') {
                return "field " + std::to_string(fields.size()) +
                       " has characters after its closing quote";
            }
        } else {
            const std::size_t end = std::min(line.find(',', i), line.size());
            const std::string_view text = line.substr(i, end - i);
            if (text.find('"') != std::string_view::npos) {
                return "field " + std::to_string(fields.size()) + " has a quote but is not quoted";
            }
            field.assign(text);
            i = end;
        }
        if (i == line.size()) {
            return {};
        }
        ++i; // the comma
    }
}

// Brings a row of the previous layout to the current one, so that RecordOf can read both by the
// same column positions. The positions are those of the current layout, so the second insertion
// counts on the first having been made. The row must have its full width beforehand, as neither
// insertion checks the bounds. The id is derived from the row's text and `repeat`, which tells
// identical rows apart.
void WidenPreviousRecord(Fields& fields, std::string_view row, std::size_t repeat) {
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(RecordColumn::Marginal),
                  std::string());
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(RecordColumn::RecordId),
                  DerivedRecordId(row, repeat));
}

namespace {

const std::string& Column(const Fields& fields, RecordColumn column) {
    return fields[static_cast<std::size_t>(column)];
}

// A whole number from `lowest` up, digits only.
std::optional<int> WholeNumber(const std::string& text, int lowest) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts a minus sign, so without this check "-0" would pass as 0.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Overflow, trailing characters such as in "12a", and values below `lowest` all end here.
    if (error != std::errc() || stop != end || value < lowest) {
        return std::nullopt;
    }
    return value;
}

// A field as a message quotes it: shortened, and its control characters made harmless, as the
// message goes to a terminal or a window (a NUL cut it short, an escape sequence acted).
std::string Shown(const std::string& text) {
    // The cut comes before RecordText, so the limit counts the field's own bytes: 41 bytes show as
    // the first 40 and "...".
    constexpr std::size_t kShownLength = 40;
    return "'" +
           (text.size() > kShownLength ? RecordText(text.substr(0, kShownLength)) + "..."
                                       : RecordText(text)) +
           "'";
}

// A reading as AnalogText wrote it; NaN for an empty field (a read without answer) or any other
// text, which the reader has never refused.
float ReadingOf(const std::string& text) {
    float value = std::numeric_limits<float>::quiet_NaN();
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole field: "1.5x" becomes NaN, not 1.5.
    if (error != std::errc() || stop != end) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return value;
}

// Checks and converts the columns of one row, throwing at the first that is wrong. `fields` must
// already have the current layout's width, as columns are taken by position without a bounds
// check. `line` is only for the messages and the record's own line number.
ResultRecord RecordOf(const Fields& fields, std::size_t line) {
    auto refuse = [line](const std::string& reason) {
        return ResultsFileError(Kind::BadRecord, line, reason);
    };
    ResultRecord record;
    record.line = line;
    const std::string& time = Column(fields, RecordColumn::Time);
    const auto when = RecordTimeFromText(time);
    if (!when) {
        throw refuse("the time " + Shown(time) + " is not a UTC time as 2026-12-15T10:30:05Z");
    }
    record.time = *when;
    const std::string& verdict = Column(fields, RecordColumn::Verdict);
    const auto judged = VerdictFromText(verdict);
    if (!judged) {
        throw refuse("the verdict " + Shown(verdict) +
                     " is not PASS, FAIL, STOPPED, LINE ERROR or REFUSED");
    }
    record.verdict = *judged;
    const std::string& attempt = Column(fields, RecordColumn::Attempt);
    // An empty attempt stays unset; text that is there but is no number refuses the row.
    if (!attempt.empty()) {
        record.attempt = WholeNumber(attempt, 1);
        if (!record.attempt) {
            throw refuse("the attempt " + Shown(attempt) + " is not a whole number from 1 up");
        }
    }
    // Both counts follow one rule, so the loop pairs each column with its name for the message and
    // the member it fills. Unlike the attempt, neither may be empty.
    for (const auto& [column, name, into] :
         {std::tuple{RecordColumn::Requests, "requests", &record.requests},
          std::tuple{RecordColumn::Retries, "retries", &record.retries}}) {
        const std::string& text = Column(fields, column);
        const auto count = WholeNumber(text, 0);
        if (!count) {
            throw refuse(std::string(name) + " " + Shown(text) + " is not a whole number");
        }
        *into = *count;
    }
    record.station = Column(fields, RecordColumn::Station);
    record.socket = Column(fields, RecordColumn::Socket);
    record.operatorId = Column(fields, RecordColumn::Operator);
    record.serial = Column(fields, RecordColumn::Serial);
    record.firstFailure = Column(fields, RecordColumn::FirstFailure);
    record.marginal = Column(fields, RecordColumn::Marginal);
    record.recordId = Column(fields, RecordColumn::RecordId);
    // A row of the previous layout passes through here too, with the derived id that
    // WidenPreviousRecord put in.
    if (!IsRecordId(record.recordId)) {
        throw refuse("the record_id " + Shown(record.recordId) +
                     " is not a UUID as 0f8e3c2a-5b1d-4e6f-9a7b-3c2d1e0f9a8b");
    }
    record.plan = Column(fields, RecordColumn::Plan);
    record.planSha256 = Column(fields, RecordColumn::PlanSha256);
    // The readings start after the fixed and the relay columns; only this first group is kept, as
    // the record made from an outcome keeps only its first reading.
    for (std::size_t k = 0; k < kAnalogInputs; ++k) {
        record.analog[k] = ReadingOf(fields[kFixedColumns + kRelayColumns + k]);
    }
    return record;
}

// Tells the layouts apart, and returns a number of reads that is not 0 or throws. `previous` is
// set only for the previous layout, whose rows need widening. The old layout has an error kind of
// its own because the user gets other advice for it than for a file that holds no results at all.
int HeaderReads(const Fields& header, bool& previous) {
    previous = false;
    if (const int reads = ReadsOfPreviousHeader(header); reads != 0) {
        previous = true;
        return reads;
    }
    if (IsOldLayoutHeader(header)) {
        throw ResultsFileError(Kind::OldLayout, 1,
                               "the header is the old layout (time,serial,verdict,...), without "
                               "station, operator, attempt, plan_sha256, software, requests and "
                               "retries");
    }
    const int reads = ReadsOfHeader(header);
    if (reads == 0) {
        // The header is empty when the first line could not be split; the message then quotes an
        // empty beginning.
        const std::string first = header.empty() ? std::string() : header.front();
        throw ResultsFileError(Kind::NotResults, 1,
                               "the first line is not the header of a results file (it begins " +
                                   Shown(first) + ")");
    }
    return reads;
}

} // namespace

// The base is initialised first, so the message is built from `reason` before it is moved into the
// member. Reason() is kept apart from what() so that ResultsProblemText can put the path before
// the line number without repeating the number.
ResultsFileError::ResultsFileError(Kind kind, std::size_t line, std::string reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), m_kind(kind),
      m_line(line), m_reason(std::move(reason)) {}

std::optional<RecordTime> RecordTimeFromText(std::string_view text) {
    // 2026-12-15T10:30:05.123Z, or with whole seconds 2026-12-15T10:30:05Z
    constexpr std::string_view kWholeSeconds = "dddd-dd-ddTdd:dd:ddZ";
    constexpr std::string_view kMilliseconds = "dddd-dd-ddTdd:dd:dd.dddZ";
    // A text of 24 characters is held against the shape with milliseconds, and any other length
    // against the one of 20, where the next test refuses what does not fit.
    const std::string_view shape =
        text.size() == kMilliseconds.size() ? kMilliseconds : kWholeSeconds;
    if (text.size() != shape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape stands for a digit and any other character for itself. Once this loop
        // has passed, number() can convert without checks of its own.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return std::nullopt;
        }
    }
    auto number = [text](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    using namespace std::chrono;
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    const int h = number(11, 2);
    const int m = number(14, 2);
    const int s = number(17, 2);
    // The shape lets 2026-02-30 and 25:00:00 through; they fail here. A leap second written as 60
    // is refused as well.
    if (!date.ok() || h > 23 || m > 59 || s > 59) {
        return std::nullopt;
    }
    const int ms = text.size() == kMilliseconds.size() ? number(20, 3) : 0;
    return sys_days{date} + hours{h} + minutes{m} + seconds{s} + milliseconds{ms};
}

// Makes the record straight from an outcome, without going through a file. The time is cut to the
// millisecond, as RecordTimeText cuts it for the file, so that both agree. The record_id and the
// plan's hash are taken over as they are, while the free texts go through RecordText.
ResultRecord RecordOf(const CheckOutcome& outcome, const ReportContext& context) {
    ResultRecord record;
    record.time = std::chrono::floor<std::chrono::milliseconds>(outcome.startedAt);
    record.station = RecordText(context.station);
    record.socket = RecordText(context.socket);
    record.operatorId = RecordText(context.operatorId);
    record.serial = RecordText(context.serial);
    record.attempt = context.attempt;
    record.verdict = outcome.verdict;
    if (outcome.firstFailure) {
        // firstFailure is an index into the outcome's steps, not a step number to show.
        record.firstFailure = RecordText(outcome.steps[*outcome.firstFailure].name);
    }
    record.recordId = context.recordId;
    record.marginal = RecordText(MarginalColumnText(MarginalReadings(outcome.steps)));
    record.plan = RecordText(context.planName);
    record.planSha256 = context.planSha256;
    record.requests = outcome.requests;
    record.retries = outcome.retries;
    // NaN marks a missing reading, as ReadingOf gives for an empty field; an outcome without
    // readings keeps it throughout.
    record.analog.fill(std::numeric_limits<float>::quiet_NaN());
    if (!outcome.readings.empty()) {
        record.analog = outcome.readings.front().analog;
    }
    return record;
}

// A fresh position means reading from the start of the file, header included; where the reading
// ended is dropped.
ResultsContents ReadResultsText(std::string_view text) {
    ResultsPosition position;
    return ReadResultsText(text, position);
}

// Reads on from `position`: `text` must begin at the byte position.offset of the file. Offsets in
// this function count within `text`, and at.offset is added where a place in the file is meant. If
// anything throws, the caller's position stays as it was and the same text can be tried again. A
// torn last line is no error: it is reported in the result and left unread.
ResultsContents ReadResultsText(std::string_view text, ResultsPosition& position) {
    ResultsPosition at = position; // `position` moves only when the whole text was read
    ResultsContents contents;
    // A header of the layout has at most this many columns; a record as many as its header.
    const std::size_t mostHeaderFields =
        kFixedColumns + kRelayColumns + kColumnsPerRead * static_cast<std::size_t>(kMostReads) +
        kColumnsPerAsk * static_cast<std::size_t>(kMostAsks);
    Fields fields;
    std::size_t offset = 0;
    // The mark is looked for only at the very start of the file. Starting `offset` behind it still
    // counts its bytes in the position.
    if (at.offset == 0 && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        offset = kUtf8Bom.size(); // a spreadsheet's byte-order mark: no part of the header
    }
    if (!at.openLineEnd.empty() && !text.empty()) {
        // The last line read had no line end: what follows must complete it.
        if (text.substr(0, at.openLineEnd.size()) != at.openLineEnd) {
            // at.line already points at the line to come, so the one added to is the line before
            // it.
            throw ResultsFileError(Kind::BadRecord, at.line - 1,
                                   "another program added to this line after it was read");
        }
        offset = at.openLineEnd.size();
        at.openLineEnd.clear();
    }
    auto header = [&](const Fields& columns) {
        at.reads = HeaderReads(columns, at.previousLayout);
        // A width of 0 means that no header has been read yet; the loop below relies on that. For
        // the previous layout this is the width before widening, since rows are counted before
        // they are widened.
        at.width = columns.size();
        at.asks = AskNamesOfHeader(columns, at.asksAt);
    };
    // The record of a line, with the answers of its operator steps.
    auto record = [&at](const Fields& columns, std::size_t line) {
        ResultRecord read = RecordOf(columns, line);
        for (std::size_t k = 0; k < at.asks.size(); ++k) {
            // Each operator step takes kColumnsPerAsk columns in a row, the first step's beginning
            // at asksAt.
            const std::size_t first = at.asksAt + k * kColumnsPerAsk;
            read.asks.push_back(
                {at.asks[k], columns[first], columns[first + 1], columns[first + 2]});
        }
        return read;
    };
    // Lines of the previous layout, for their derived record_id (a file of that layout is
    // rewritten before anything is appended, so it is read whole).
    std::unordered_map<std::string_view, std::size_t> seen;
    while (offset < text.size()) {
        const std::size_t line = at.line;
        // Lines are cut before quotes are looked at, so a quoted field cannot hold a line break.
        const std::size_t end = text.find('\n', offset);
        const bool last = end == std::string_view::npos;
        std::string_view content = text.substr(offset, (last ? text.size() : end) - offset);
        // A tail this long cannot be a record cut short, so it is refused instead of being
        // reported as torn, which would mark it for moving aside.
        if (last && content.size() > kLongestLine) {
            throw ResultsFileError(Kind::BadRecord, line,
                                   "it does not end in a record (" +
                                       std::to_string(content.size()) +
                                       " bytes without a line end)");
        }
        const bool endsInCr = !content.empty() && content.back() == '\r';
        if (endsInCr) {
            content.remove_suffix(1);
        }
        const std::optional<std::size_t> notUtf8 = FirstNonUtf8Byte(content);
        if (last) {
            // Without its line end: a whole header or record is taken, anything else is torn.
            std::optional<ResultRecord> kept;
            bool whole = false;
            if (!notUtf8) {
                if (at.width == 0) {
                    // The header is tried out here before header() is called, because that throws
                    // for an unknown one, and a header cut short should count as torn. The old
                    // layout is let through on purpose: header() then refuses it by its proper
                    // name.
                    if (SplitRecordFields(content, mostHeaderFields, fields).empty() &&
                        (IsOldLayoutHeader(fields) || ReadsOfHeader(fields) > 0 ||
                         ReadsOfPreviousHeader(fields) > 0)) {
                        header(fields);
                        whole = true;
                    }
                } else if (SplitRecordFields(content, at.width, fields).empty() &&
                           fields.size() == at.width) {
                    // The right number of fields does not prove the line whole, as the cut may lie
                    // within the last field. A value that RecordOf refuses makes the line torn
                    // here, where the same fault in a finished line is an error.
                    try {
                        if (at.previousLayout) {
                            WidenPreviousRecord(fields, content, seen[content]++);
                        }
                        kept = record(fields, line);
                        whole = true;
                    } catch (const ResultsFileError&) {
                        // torn
                    }
                }
            }
            if (!whole) {
                // The place is given in the file and the length includes a trailing carriage
                // return. With at.offset 1000 and 300 bytes of text, a torn line at 250 is
                // reported at 1250 with 50 bytes.
                contents.torn = TornLine{line, at.offset + offset, text.size() - offset};
                break;
            }
            if (kept) {
                contents.records.push_back(std::move(*kept));
            }
            // Remembers what the line still lacks, so that the next call can check that the added
            // text begins with it. A carriage return already read leaves only the line feed to
            // come.
            at.openLineEnd = endsInCr ? "\n" : "\r\n";
            at.line = line + 1;
            offset = text.size();
            break;
        }
        offset = end + 1;
        at.line = line + 1;
        // Checked before splitting, so that a file saved in another encoding gets advice about
        // that and not a complaint about some field. In the last line without its end the same
        // finding means torn, as a write may stop within a character.
        if (notUtf8) {
            const auto byte = static_cast<unsigned char>(content[*notUtf8]);
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));
            throw ResultsFileError(Kind::NotUtf8, line,
                                   "not UTF-8 text (the byte " + std::string(hex) + " at byte " +
                                       std::to_string(*notUtf8 + 1) +
                                       " of the line); it was saved in another encoding, such "
                                       "as GBK");
        }
        if (at.width == 0) {
            // A first line that cannot be split is no header of any layout; with the fields
            // cleared, header() throws that it is no results file.
            if (!SplitRecordFields(content, mostHeaderFields, fields).empty()) {
                fields.clear();
            }
            header(fields);
            continue;
        }
        // Without this, an empty line would split into one empty field and be reported as a wrong
        // number of fields.
        if (content.empty()) {
            throw ResultsFileError(Kind::BadRecord, line, "an empty line");
        }
        if (std::string why = SplitRecordFields(content, at.width, fields); !why.empty()) {
            throw ResultsFileError(Kind::BadRecord, line, why);
        }
        // SplitRecordFields stops only at too many fields; too few are caught here.
        if (fields.size() != at.width) {
            throw ResultsFileError(Kind::BadRecord, line,
                                   std::to_string(fields.size()) + " fields, the header has " +
                                       std::to_string(at.width));
        }
        if (at.previousLayout) {
            // The first of several identical rows counts as 0, the next as 1, so that their ids
            // are derived from different input. The width must have been checked before.
            WidenPreviousRecord(fields, content, seen[content]++);
        }
        contents.records.push_back(record(fields, line));
    }
    // Moves on by the bytes taken: to the start of a torn line, so that the next call looks at it
    // again, or else past the whole text. In the example above, 1250 - 1000 adds 250.
    at.offset += contents.torn ? contents.torn->offset - at.offset : offset;
    // Taken from the position and not from this text, so that a call that reads on without meeting
    // the header still reports its layout.
    contents.reads = at.reads;
    contents.previousLayout = at.previousLayout;
    contents.asks = at.asks;
    position = at;
    return contents;
}

// Adds to the reason what the user can do about it, which depends on the kind: start a new file,
// choose another, or save it again as UTF-8. The place is written as path:line.
std::string ResultsProblemText(const std::string& path, const ResultsFileError& error) {
    const std::string where = path + ":" + std::to_string(error.Line()) + ": ";
    switch (error.What()) {
    case Kind::OldLayout:
        return where + error.Reason() +
               ": new records are not mixed into it; keep it as it is and start a new results "
               "file";
    case Kind::NotResults:
        return where + error.Reason() + "; choose another results file";
    case Kind::BadRecord:
        return where + "not a record (" + error.Reason() +
               "): the file was changed by another program or damaged; keep it as it is and "
               "start a new results file";
    case Kind::NotUtf8:
        return where + error.Reason() +
               ": save it as CSV UTF-8 in the spreadsheet, or start a new results file";
    }
    return where + error.Reason();
}

ResultsFileState ReadResultsFile(const std::string& path) {
    std::error_code ignored;
    // A folder is answered in the state's `problem`, before a SharedResultsFile is made for it. An
    // error while asking counts as "not a folder" and leaves the matter to Look().
    if (std::filesystem::is_directory(PathFromUtf8(path), ignored)) {
        ResultsFileState state;
        state.problem = path + ": is a folder";
        return state;
    }
    SharedResultsFile file(path);
    return file.Look();
}

ResultsFileState InspectResultsFile(const std::string& path, const CheckPlan& plan) {
    return SharedResultsFile(path).Inspect(plan);
}

} // namespace rtu::check
