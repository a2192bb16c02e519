// The results file's reader, given any text: a file edited by hand, copied in pieces, cut short
// by a crash in the middle of a write, or one of the old layout.
//
// Properties:
// - the text is read or refused with a ResultsFileError; nothing else escapes;
// - a refusal names a line inside the text (line 1 for a header that is not one of this layout)
//   and reads "line N: reason" with a reason;
// - a text that is read has a header of 1 to kMostReads reads, or none when its first line is
//   not finished; every complete line after the header is one record, in order, with its line
//   number; a record's attempt is from 1 and its counts are not negative;
// - only a last line without its line end is torn, and it is exactly the bytes after the last
//   line end (on the first line, after a byte-order mark: the mark stays in the file, and the
//   header is written after it);
// - a read text cut inside its last record reads as the same records without that one, the
//   cut-off part told as torn: what the station meets after a power cut during a write;
// - reading the same text twice gives the same answer.
#include "check/plan.h"
#include "check/reportfile.h"
#include "check/resultsfile.h"
#include "check/utf8text.h"
#include "support/require.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzz::Require;
using rtu::check::ResultsContents;
using rtu::check::ResultsFileError;

std::size_t LinesOf(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void CheckRefusal(const ResultsFileError& error, std::string_view text) {
    Require(error.Line() >= 1 && error.Line() <= LinesOf(text),
            "a refusal names a line inside the text");
    Require(!error.Reason().empty(), "a refusal gives its reason");
    Require(std::string(error.what()) ==
                "line " + std::to_string(error.Line()) + ": " + error.Reason(),
            "a refusal reads line N: reason");
    if (error.What() != ResultsFileError::Kind::BadRecord) {
        Require(error.Line() == 1, "a header that is not one of this layout is refused on line 1");
    }
}

void CheckContents(const ResultsContents& contents, std::string_view text) {
    const std::size_t lineEnds = LinesOf(text) - 1;
    const std::size_t lastEnd = text.rfind('\n');
    const std::size_t mark = text.substr(0, rtu::check::kUtf8Bom.size()) == rtu::check::kUtf8Bom
                                 ? rtu::check::kUtf8Bom.size()
                                 : 0;
    const std::size_t start = lastEnd == std::string_view::npos ? mark : lastEnd + 1;
    if (contents.torn) {
        Require(contents.torn->offset == start && contents.torn->bytes == text.size() - start &&
                    contents.torn->bytes > 0,
                "the torn line is exactly the bytes after the last line end");
        Require(contents.torn->line == lineEnds + 1, "the torn line is the last line");
    } else {
        Require(start == text.size() || text.back() == '\n', "a last line without its end is torn");
    }
    if (lineEnds == 0) {
        Require(contents.reads == 0 && contents.records.empty(),
                "without a finished header there are no reads and no records");
        return;
    }
    Require(contents.reads >= 1 && contents.reads <= rtu::check::kMostReads,
            "a header names 1 to the most reads");
    Require(contents.records.size() == lineEnds - 1,
            "every complete line after the header is a record");
    for (std::size_t i = 0; i < contents.records.size(); ++i) {
        const rtu::check::ResultRecord& record = contents.records[i];
        Require(record.line == i + 2, "records come in order, each with its line");
        Require(!record.attempt || *record.attempt >= 1, "an attempt is from 1");
        Require(record.requests >= 0 && record.retries >= 0, "counts are not negative");
    }
}

// What one reading gave, to compare two readings and a cut one.
std::string Outcome(std::string_view text, ResultsContents* read = nullptr) {
    try {
        ResultsContents contents = rtu::check::ReadResultsText(text);
        CheckContents(contents, text);
        std::string outcome = "read " + std::to_string(contents.reads);
        for (const auto& record : contents.records) {
            outcome += " " + std::to_string(record.line) + ":" + record.serial + "/" +
                       std::to_string(record.attempt.value_or(0)) + "/" +
                       std::to_string(static_cast<int>(record.verdict)) + "/" +
                       std::to_string(record.time.time_since_epoch().count());
        }
        if (contents.torn) {
            outcome += " torn " + std::to_string(contents.torn->bytes);
        }
        if (read != nullptr) {
            *read = std::move(contents);
        }
        return outcome;
    } catch (const ResultsFileError& error) {
        CheckRefusal(error, text);
        return error.what();
    }
}

// A text read whole, cut inside its last record as a write that a power cut stopped.
void CheckCutLastRecord(std::string_view text, const ResultsContents& whole) {
    if (whole.torn || whole.records.empty()) {
        return;
    }
    const std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
    const std::size_t lastLength = text.size() - 1 - lastStart; // without its line end
    if (lastLength == 0) {
        return;
    }
    const std::size_t kept = 1 + text.size() % lastLength; // 1 .. the whole line
    if (kept > rtu::check::kLongestLine) {
        return; // a line end that long overdue is a damaged file, not a torn write
    }
    ResultsContents cut;
    try {
        cut = rtu::check::ReadResultsText(text.substr(0, lastStart + kept));
    } catch (const ResultsFileError&) {
        Require(false, "a text cut inside its last record is still read");
    }
    Require(cut.records.size() + 1 == whole.records.size(), "a cut last record is not counted");
    Require(cut.torn && cut.torn->offset == lastStart && cut.torn->bytes == kept &&
                cut.torn->line == whole.records.back().line,
            "a cut last record is told as torn");
    for (std::size_t i = 0; i < cut.records.size(); ++i) {
        Require(cut.records[i].line == whole.records[i].line &&
                    cut.records[i].serial == whole.records[i].serial &&
                    cut.records[i].time == whole.records[i].time,
                "the records before a cut one read as before");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ResultsContents read;
    const std::string first = Outcome(text, &read);
    Require(first == Outcome(text), "reading the same text twice gives the same answer");
    if (first.rfind("read", 0) == 0) {
        CheckCutLastRecord(text, read);
    }
    return 0;
}
