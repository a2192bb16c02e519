/*
 * Turns judged steps into the rows the database stores, from two sources: a check that has just
 * finished, or a record read back from a results file. Both go through RowOf, which adds numbers,
 * limits and units from the plan, so the two give rows of the same form. For a record read back,
 * the plan file is first found by path and accepted only if its hash still matches; the readings
 * are then judged again by it. RecordDetails keeps what it found for each plan, so the records of
 * one plan share a single look at the file.
 */
#include "database/steprows.h"

#include "check/judge.h"
#include "check/operatordesk.h"
#include "check/recordlayout.h"
#include "check/sha256.h"
#include "check/utf8path.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace rtu::database {

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The last word of a name: "AIN3" of "read 1 AIN3".
std::string_view LastWord(const std::string& name) {
    // The view points into `name`, which must outlive it. A name without a space is its own last
    // word.
    const auto space = name.rfind(' ');
    return space == std::string::npos ? std::string_view(name)
                                      : std::string_view(name).substr(space + 1);
}

// The number a text is, or is followed by " unit"; none for any other text ("1 0 0 0").
std::optional<double> NumberOf(const std::string& text, const std::string& unit) {
    std::string_view number = text;
    // "4.000 V" with the unit "V" becomes "4.000" and then 4.0.
    if (!unit.empty() && number.ends_with(" " + unit)) {
        number.remove_suffix(unit.size() + 1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be used up: "1 0 0 0" stops at the first space and so gives no number.
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
        return std::nullopt;
    }
    return value;
}

// The analog input a reading step names ("read 2 AIN5": 5); none for any other step.
std::optional<std::size_t> AnalogInputOf(const std::string& name) {
    const std::string_view word = LastWord(name);
    // Four characters leave room for one digit after "AIN".
    if (!StartsWith(name, "read ") || !word.starts_with("AIN") || word.size() != 4) {
        return std::nullopt;
    }
    const auto input = static_cast<std::size_t>(word[3] - '0');
    // A character below '0' wraps to a very large unsigned number, so this one comparison refuses
    // both ends.
    return input < static_cast<std::size_t>(kAnalogInputs) ? std::optional(input) : std::nullopt;
}

const char* VerdictOf(check::StepVerdict verdict) {
    switch (verdict) {
    case check::StepVerdict::Pass:
        return "PASS";
    case check::StepVerdict::Fail:
        return "FAIL";
    case check::StepVerdict::Reported:
        return "REPORTED";
    }
    // Reached only for a value outside the enumeration, which is then not taken for a pass.
    return "FAIL";
}

// The pointer leads into `plan` and is valid as long as the plan is; null when no operator's step
// has the name.
const check::AskStep* AskNamed(const check::CheckPlan& plan, const std::string& name) {
    for (const check::AskStep& ask : plan.asks) {
        if (ask.name == name) {
            return &ask;
        }
    }
    return nullptr;
}

StepRow RowOf(const check::StepResult& step, const check::CheckPlan& plan) {
    StepRow row;
    row.name = step.name;
    // A kind the step states itself wins; only an empty one is worked out from the name.
    row.kind = step.kind.empty() ? StepKind(step.name) : step.kind;
    row.expected = step.expected;
    row.measuredText = step.measured;
    row.unit = step.unit;
    row.measured = NumberOf(step.measured, step.unit);
    if (const auto input = AnalogInputOf(step.name)) {
        // An input without limits in the plan keeps the step's own unit and has no limits in its
        // row.
        if (const auto& limits = plan.analog[*input]) {
            row.lowLimit = limits->low;
            row.highLimit = limits->high;
            row.unit = limits->unit;
        }
    }
    // The kinds are equal only when the step stated its own, because StepKind never returns an
    // empty one. A measured step that happens to share a name with an operator's step is thus not
    // treated as one.
    if (const check::AskStep* ask = AskNamed(plan, step.name); ask && step.kind == row.kind) {
        // An operator's typed value has its limits like a measured one; a yes or a done none.
        if (ask->limits) {
            row.lowLimit = ask->limits->low;
            row.highLimit = ask->limits->high;
            row.unit = ask->limits->unit;
        }
        // Read again because the limits may just have changed the unit. Answers other than a typed
        // value get no number, even if their text would parse as one.
        row.measured = ask->answer == check::AskAnswer::Value
                           ? NumberOf(step.measured, row.unit)
                           : std::nullopt;
    }
    row.verdict = VerdictOf(step.verdict);
    if (step.responseTime) {
        // Divided as a double, so a count of 2500 gives 2.5 and parts of a millisecond are kept.
        row.responseMs = static_cast<double>(step.responseTime->count()) / 1000.0;
    }
    return row;
}

// A plan with pictures has a version of its text and their bytes (check/askplan.h).
bool CoversPictures(const std::string& text, const std::string& path, const std::string& sha256) {
    // The plan parser works out that version itself, so the text is parsed to compare it. A text
    // that does not parse cannot match.
    try {
        return check::ParsePlanText(text, path).sha256 == sha256;
    } catch (const check::PlanError&) {
        return false;
    }
}

// As with NumberOf, the whole text must be a number; an empty field or trailing characters give
// none.
std::optional<float> FloatOf(const std::string& text) {
    float value = 0.0F;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string StepKind(const std::string& name) {
    // The fixed names are compared first, then the "read " and "relay " families by their last
    // word. "relay 2 on DO" gives "read-back", and "relay 2 on" gives "relay". Whatever fits none
    // of these is a "line".
    const std::string_view word = LastWord(name);
    if (name == "local mode") {
        return "mode";
    }
    if (name == "restore relays") {
        return "restore";
    }
    if (name == "stop") {
        return "stop";
    }
    if (name == check::kRelaysFoundStep) {
        return "relays-found";
    }
    if (StartsWith(name, "read ")) {
        return word.starts_with("AIN") ? "analog" : word.starts_with("DI") ? "digital" : "read";
    }
    if (StartsWith(name, "relay ")) {
        if (word == "DO") {
            return "read-back";
        }
        if (word.starts_with("DI")) {
            return "loop-back";
        }
        return word == "read" ? "read" : "relay";
    }
    return "line";
}

std::vector<StepRow> StepRowsOf(const check::CheckOutcome& outcome, const check::CheckPlan& plan) {
    // One row for each step, none left out, so the rows keep the order of the outcome.
    std::vector<StepRow> rows;
    rows.reserve(outcome.steps.size());
    for (const check::StepResult& step : outcome.steps) {
        rows.push_back(RowOf(step, plan));
    }
    return rows;
}

std::vector<StepRow> StepRowsOfRecord(const std::vector<std::string>& fields,
                                      const check::CheckPlan& plan) {
    constexpr std::size_t kReadingsAt = check::kFixedColumns + check::kRelayColumns;
    // A record's columns are the fixed ones, the relays, a block for each read and a block for
    // each operator's step. The plan's number of reads therefore decides where the operator's part
    // begins.
    const std::size_t asksAt =
        kReadingsAt + check::kColumnsPerRead * static_cast<std::size_t>(plan.timing.reads);
    // The size must fit exactly, which also keeps every index below within the record.
    if (fields.size() != asksAt + check::kColumnsPerAsk * plan.asks.size()) {
        return {}; // not a record of this plan's columns
    }
    std::vector<StatusValues> reads;
    for (std::size_t at = kReadingsAt; at + check::kColumnsPerRead <= asksAt;
         at += check::kColumnsPerRead) {
        // The first analog field stands for the whole block: when it is empty, the read is left
        // out here and missed by the count below.
        if (fields[at].empty()) {
            continue; // a read that got no answer
        }
        StatusValues values;
        for (std::size_t k = 0; k < values.analog.size(); ++k) {
            const auto value = FloatOf(fields[at + k]);
            if (!value) {
                // One value that is no number drops all the rows, so that no half-told record is
                // returned.
                return {};
            }
            values.analog[k] = *value;
        }
        for (std::size_t i = 0; i < values.inputs.size(); ++i) {
            // The digital inputs follow the analog ones within the block of a read.
            const auto value = FloatOf(fields[at + values.analog.size() + i]);
            if (!value || *value < 0 || *value > 255) {
                return {};
            }
            values.inputs[i] = static_cast<std::uint8_t>(*value);
        }
        reads.push_back(values);
    }
    // With three reads in the plan and one unanswered, 2 is not 3 and no rows are returned, the
    // operator's steps included.
    if (static_cast<int>(reads.size()) != plan.timing.reads) {
        return {};
    }
    std::vector<StepRow> rows;
    for (std::size_t r = 0; r < reads.size(); ++r) {
        // Names count from 1, and the "read " at their start is what StepKind and AnalogInputOf
        // look for.
        const std::string prefix = "read " + std::to_string(r + 1);
        for (const check::StepResult& step : check::JudgeReading(plan, reads[r], prefix)) {
            rows.push_back(RowOf(step, plan));
        }
    }
    // The operator's steps as the record kept them (answered after the reads, or during the
    // walk: their order among the walk's rows is not kept).
    for (std::size_t k = 0; k < plan.asks.size(); ++k) {
        // Each operator's step takes a block with the answer first, then the verdict, then the
        // response time.
        const std::size_t at = asksAt + k * check::kColumnsPerAsk;
        if (fields[at + 1] != "PASS" && fields[at + 1] != "FAIL") {
            continue; // not asked
        }
        check::StepResult step;
        step.name = plan.asks[k].name;
        // The kind has to be set, or RowOf would work one out from the name and pass over the
        // limits of the operator's step.
        step.kind = check::kAskStepKind;
        step.expected = check::AskExpectedText(plan.asks[k]);
        step.measured = fields[at];
        step.verdict =
            fields[at + 1] == "PASS" ? check::StepVerdict::Pass : check::StepVerdict::Fail;
        StepRow row = RowOf(step, plan);
        // The record already holds milliseconds, so the value goes straight into the row, without
        // the division RowOf makes. An empty field leaves it unset.
        if (const auto ms = NumberOf(fields[at + 2], {})) {
            row.responseMs = *ms;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<PlanText> PlanTextAt(const std::string& path, const std::string& sha256) {
    // Opened as binary so that line ends are not translated, which would change the hash.
    std::ifstream in(check::PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The hash of the plain bytes is tried first; the plan is parsed only when that does not
    // match.
    if (in.bad() ||
        (check::Sha256Hex(text.str()) != sha256 && !CoversPictures(text.str(), path, sha256))) {
        return std::nullopt;
    }
    return PlanText{sha256, path, text.str()};
}

// Null for a record too short to have the fixed columns. Otherwise the pointer leads into m_plans
// and stays valid when more plans are added, since a std::map does not move its elements.
const RecordDetails::Known* RecordDetails::KnownOf(const std::vector<std::string>& fields) {
    if (fields.size() < check::kFixedColumns) {
        return nullptr;
    }
    const auto field = [&fields](check::RecordColumn column) -> const std::string& {
        return fields[static_cast<std::size_t>(column)];
    };
    // The hash is part of the key, so records judged by two versions of a plan at the same path
    // get an entry each.
    const std::pair key{field(check::RecordColumn::Plan), field(check::RecordColumn::PlanSha256)};
    auto known = m_plans.find(key);
    if (known == m_plans.end()) {
        Known plan;
        // A plan that is gone or changed is stored too, with no text, so it is not looked for
        // again by this object.
        plan.text = PlanTextAt(key.first, key.second);
        if (plan.text) {
            try {
                plan.plan = check::ParsePlanText(plan.text->content, plan.text->name);
            } catch (const check::PlanError&) {
                // a plan this release no longer reads: its text is kept, its steps not told
            }
        }
        known = m_plans.emplace(key, std::move(plan)).first;
    }
    return &known->second;
}

RecordDetail RecordDetails::Of(const std::vector<std::string>& fields) {
    RecordDetail detail;
    // The steps need a plan that could be parsed; the text alone is still handed on without them.
    if (const Known* known = KnownOf(fields)) {
        detail.plan = known->text;
        if (known->plan) {
            detail.steps = StepRowsOfRecord(fields, *known->plan);
        }
    }
    return detail;
}

std::optional<PlanText> RecordDetails::PlanOf(const std::vector<std::string>& fields) {
    const Known* known = KnownOf(fields);
    // A record that is too short and a plan that was not found both come back as none.
    return known != nullptr ? known->text : std::nullopt;
}

} // namespace rtu::database
