#include "check/resultsfile.h"

#include "check/recordid.h"
#include "check/marginal.h"
#include "check/recordlayout.h"
#include "check/reportfile.h"
#include "check/utf8path.h"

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

std::string SplitRecordFields(std::string_view line, std::size_t most, Fields& fields) {
    fields.clear();
    std::size_t i = 0;
    while (true) {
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
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < lowest) {
        return std::nullopt;
    }
    return value;
}

// A field as a message quotes it: shortened, and its control characters made harmless, as the
// message goes to a terminal or a window (a NUL cut it short, an escape sequence acted).
std::string Shown(const std::string& text) {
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
    if (error != std::errc() || stop != end) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return value;
}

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
    if (!attempt.empty()) {
        record.attempt = WholeNumber(attempt, 1);
        if (!record.attempt) {
            throw refuse("the attempt " + Shown(attempt) + " is not a whole number from 1 up");
        }
    }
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
    if (!IsRecordId(record.recordId)) {
        throw refuse("the record_id " + Shown(record.recordId) +
                     " is not a UUID as 0f8e3c2a-5b1d-4e6f-9a7b-3c2d1e0f9a8b");
    }
    record.plan = Column(fields, RecordColumn::Plan);
    record.planSha256 = Column(fields, RecordColumn::PlanSha256);
    for (std::size_t k = 0; k < kAnalogInputs; ++k) {
        record.analog[k] = ReadingOf(fields[kFixedColumns + kRelayColumns + k]);
    }
    return record;
}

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
        const std::string first = header.empty() ? std::string() : header.front();
        throw ResultsFileError(Kind::NotResults, 1,
                               "the first line is not the header of a results file (it begins " +
                                   Shown(first) + ")");
    }
    return reads;
}

std::string ErrnoText(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

} // namespace

ResultsFileError::ResultsFileError(Kind kind, std::size_t line, std::string reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), m_kind(kind),
      m_line(line), m_reason(std::move(reason)) {}

std::optional<std::chrono::sys_seconds> RecordTimeFromText(std::string_view text) {
    // 2026-12-15T10:30:05Z
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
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
    if (!date.ok() || h > 23 || m > 59 || s > 59) {
        return std::nullopt;
    }
    return sys_days{date} + hours{h} + minutes{m} + seconds{s};
}

ResultRecord RecordOf(const CheckOutcome& outcome, const ReportContext& context) {
    ResultRecord record;
    record.time = std::chrono::floor<std::chrono::seconds>(outcome.startedAt);
    record.station = RecordText(context.station);
    record.socket = RecordText(context.socket);
    record.operatorId = RecordText(context.operatorId);
    record.serial = RecordText(context.serial);
    record.attempt = context.attempt;
    record.verdict = outcome.verdict;
    if (outcome.firstFailure) {
        record.firstFailure = RecordText(outcome.steps[*outcome.firstFailure].name);
    }
    record.recordId = context.recordId;
    record.marginal = RecordText(MarginalColumnText(MarginalReadings(outcome.steps)));
    record.plan = RecordText(context.planName);
    record.planSha256 = context.planSha256;
    record.requests = outcome.requests;
    record.retries = outcome.retries;
    record.analog.fill(std::numeric_limits<float>::quiet_NaN());
    if (!outcome.readings.empty()) {
        record.analog = outcome.readings.front().analog;
    }
    return record;
}

ResultsContents ReadResultsText(std::string_view text) {
    ResultsContents contents;
    // A header of the layout has at most this many columns; a record as many as its header.
    const std::size_t mostHeaderFields =
        kFixedColumns + kRelayColumns + kColumnsPerRead * static_cast<std::size_t>(kMostReads);
    Fields fields;
    std::size_t width = 0;
    std::size_t offset = 0;
    std::unordered_map<std::string_view, std::size_t> seen; // lines of the previous layout
    for (std::size_t line = 1; offset < text.size(); ++line) {
        const std::size_t end = text.find('\n', offset);
        if (end == std::string_view::npos) {
            if (text.size() - offset > kLongestLine) {
                throw ResultsFileError(Kind::BadRecord, line,
                                       "it does not end in a record (" +
                                           std::to_string(text.size() - offset) +
                                           " bytes without a line end)");
            }
            contents.torn = TornLine{line, offset, text.size() - offset};
            break;
        }
        std::string_view content = text.substr(offset, end - offset);
        offset = end + 1;
        if (!content.empty() && content.back() == '\r') {
            content.remove_suffix(1);
        }
        if (line == 1) {
            if (!SplitRecordFields(content, mostHeaderFields, fields).empty()) {
                fields.clear();
            }
            contents.reads = HeaderReads(fields, contents.previousLayout);
            width = fields.size();
            continue;
        }
        if (content.empty()) {
            throw ResultsFileError(Kind::BadRecord, line, "an empty line");
        }
        if (std::string why = SplitRecordFields(content, width, fields); !why.empty()) {
            throw ResultsFileError(Kind::BadRecord, line, why);
        }
        if (fields.size() != width) {
            throw ResultsFileError(Kind::BadRecord, line,
                                   std::to_string(fields.size()) + " fields, the header has " +
                                       std::to_string(width));
        }
        if (contents.previousLayout) {
            WidenPreviousRecord(fields, content, seen[content]++);
        }
        contents.records.push_back(RecordOf(fields, line));
    }
    return contents;
}

ResultsFileState ReadResultsFile(const std::string& path) {
    ResultsFileState state;
    std::error_code ignored;
    if (std::filesystem::is_directory(PathFromUtf8(path), ignored)) {
        state.problem = path + ": is a folder";
        return state;
    }
    if (!std::filesystem::exists(PathFromUtf8(path), ignored)) {
        return state; // made with the first record
    }
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenUtf8File(path, "rb"),
                                                               &std::fclose);
    if (!file) {
        state.problem = path + ": cannot read it (" + ErrnoText(errno) + ")";
        return state;
    }
    std::string text;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, n);
    }
    if (std::ferror(file.get())) {
        state.problem = path + ": cannot read it (" + ErrnoText(errno) + ")";
        return state;
    }
    try {
        state.contents = ReadResultsText(text);
    } catch (const ResultsFileError& error) {
        const std::string where = path + ":" + std::to_string(error.Line()) + ": ";
        switch (error.What()) {
        case Kind::OldLayout:
            state.problem = where + error.Reason() +
                            ": new records are not mixed into it; keep it as it is and start a "
                            "new results file";
            break;
        case Kind::NotResults:
            state.problem = where + error.Reason() + "; choose another results file";
            break;
        case Kind::BadRecord:
            state.problem = where + "not a record (" + error.Reason() +
                            "): the file was changed by another program or damaged; keep it as "
                            "it is and start a new results file";
            break;
        }
        state.contents = {};
    }
    return state;
}

ResultsFileState InspectResultsFile(const std::string& path, const CheckPlan& plan) {
    if (std::string problem = AppendProblem(path); !problem.empty()) {
        return {path + ": cannot append to this file (" + problem + ")", {}};
    }
    ResultsFileState state = ReadResultsFile(path);
    if (state.problem.empty() && state.contents.reads != 0 &&
        state.contents.reads != plan.timing.reads) {
        state.problem = path +
                        ": its columns are not this plan's (another number of reads); choose "
                        "another results file";
    }
    return state;
}

} // namespace rtu::check
