/*
 * Writes records, their steps and their plans to the database, and can be repeated: what is
 * already there is left as it is. SendBatch is the centre of it. It sends a batch in one
 * transaction with few statements, and goes over to one record at a time only when the server
 * refuses some content, so that the refused records can be named. UploadRecords cuts a long list
 * into such batches and finds the details of each record, while SendOneRecord takes a single line
 * of text over a connection of its own and tells its outcome as text.
 */
#include "database/upload.h"

#include "check/plan.h"
#include "check/recordlayout.h"
#include "check/resultsfile.h"
#include "database/schema.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <deque>
#include <optional>
#include <set>

namespace rtu::database {

namespace {

using check::RecordColumn;

// The order of these columns is shared by kTypes and by the array in AddParameters; a change to
// one must be made in all three.
constexpr const char* kInsertInto =
    "INSERT INTO records (record_id, time, station, socket, operator, serial, attempt, verdict, "
    "first_failure, marginal, plan, plan_sha256, software, requests, retries, "
    "slowest_response_ms, relays_restored, relays_at_start, readings) VALUES ";
// With 200 records to a statement this makes 3800 parameters, well below the limit.
constexpr std::size_t kParameters = 19;
// The types of the parameters of one record, in the order above.
constexpr std::array<const char*, kParameters> kTypes{"uuid",
                                                      "timestamptz",
                                                      "text",
                                                      "text",
                                                      "text",
                                                      "text",
                                                      "integer",
                                                      "text",
                                                      "text",
                                                      "text",
                                                      "text",
                                                      "text",
                                                      "text",
                                                      "integer",
                                                      "integer",
                                                      "double precision",
                                                      "text",
                                                      "smallint[]",
                                                      "double precision[]"};
// Records per statement: one round trip for many (PostgreSQL takes up to 65535 parameters).
constexpr std::size_t kRecordsPerStatement = 200;

// "INSERT ... VALUES ($1::uuid, ...), (...) ON CONFLICT (record_id, time) DO NOTHING" for
// `records`: the records' key (the partitions by time allow no key without the time).
std::string InsertStatement(std::size_t records) {
    std::string sql = kInsertInto;
    // The numbering runs on over the records: the first takes $1 to $19, the second begins at $20.
    std::size_t n = 1;
    for (std::size_t r = 0; r < records; ++r) {
        sql += r > 0 ? ",(" : "(";
        for (std::size_t p = 0; p < kParameters; ++p, ++n) {
            sql += (p > 0 ? ",$" : "$") + std::to_string(n) + "::" + kTypes[p];
        }
        sql += ")";
    }
    return sql + " ON CONFLICT (record_id, time) DO NOTHING";
}

// An array literal of the fields from `first` on, each quoted (so that no field can change the
// literal's shape), an empty one as NULL unless `emptyIsNull` is false.
std::string ArrayLiteral(const RecordFields& fields, std::size_t first, std::size_t end,
                         bool emptyIsNull = true) {
    std::string literal = "{";
    // A record shorter than `end` gives a shorter array, and an empty range gives "{}".
    for (std::size_t i = first; i < end && i < fields.size(); ++i) {
        if (i > first) {
            literal += ',';
        }
        // A quoted empty element would be an empty text, which the server cannot turn into a
        // number. The fields "12.5" and "" therefore become {"12.5",NULL}.
        if (fields[i].empty() && emptyIsNull) {
            literal += "NULL";
            continue;
        }
        literal += '"';
        for (const char c : fields[i]) {
            // Inside quotes only the quote and the backslash have a meaning of their own, so a"b
            // is written as "a\"b".
            if (c == '"' || c == '\\') {
                literal += '\\';
            }
            literal += c;
        }
        literal += '"';
    }
    return literal + "}";
}

// Throws std::out_of_range for a record too short for the column; SendBatch sets such records
// aside before it comes to this.
const std::string& Field(const RecordFields& fields, RecordColumn column) {
    return fields.at(static_cast<std::size_t>(column));
}

// The parameters of one record, its arrays kept in `arrays` (which must outlive them).
void AddParameters(const RecordFields& fields, std::vector<const std::string*>& parameters,
                   std::deque<std::string>& arrays) {
    constexpr std::size_t kRelaysAt = check::kFixedColumns;
    constexpr std::size_t kReadingsAt = kRelaysAt + check::kRelayColumns;
    // Pointers to these strings go into `parameters`. A deque does not move its elements when it
    // grows at the end, as a vector would, so the pointers of earlier records stay valid.
    const std::string& relays = arrays.emplace_back(ArrayLiteral(fields, kRelaysAt, kReadingsAt));
    const std::string& readings =
        arrays.emplace_back(ArrayLiteral(fields, kReadingsAt, check::ReadingsEndOf(fields)));
    // For columns where an empty field means no value: the null pointer goes as NULL, since an
    // empty text is neither an integer nor a double.
    auto optional = [&fields](RecordColumn column) -> const std::string* {
        const std::string& text = Field(fields, column);
        return text.empty() ? nullptr : &text;
    };
    // Pointers to the caller's fields, not copies; the record must live until the statement has
    // run.
    const std::array<const std::string*, kParameters> one{
        &Field(fields, RecordColumn::RecordId),
        &Field(fields, RecordColumn::Time),
        &Field(fields, RecordColumn::Station),
        &Field(fields, RecordColumn::Socket),
        &Field(fields, RecordColumn::Operator),
        &Field(fields, RecordColumn::Serial),
        optional(RecordColumn::Attempt),
        &Field(fields, RecordColumn::Verdict),
        &Field(fields, RecordColumn::FirstFailure),
        &Field(fields, RecordColumn::Marginal),
        &Field(fields, RecordColumn::Plan),
        &Field(fields, RecordColumn::PlanSha256),
        &Field(fields, RecordColumn::Software),
        &Field(fields, RecordColumn::Requests),
        &Field(fields, RecordColumn::Retries),
        optional(RecordColumn::SlowestResponseMs),
        &Field(fields, RecordColumn::RelaysRestored),
        &relays,
        &readings};
    parameters.insert(parameters.end(), one.begin(), one.end());
}

// The server writes a UUID in lower case while a record may have it in either, so ids are lowered
// before they are compared.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Inserts records; adds the record_ids of the new ones (lower case) to `inserted`, and returns
// how many they were.
std::size_t Insert(Connection& connection, const RecordFields* first, std::size_t count,
                   std::set<std::string>& inserted) {
    std::vector<const std::string*> parameters;
    parameters.reserve(count * kParameters);
    // Declared here so that the array literals live until Execute below has returned.
    std::deque<std::string> arrays;
    for (std::size_t i = 0; i < count; ++i) {
        AddParameters(first[i], parameters, arrays);
    }
    // With DO NOTHING, RETURNING gives only the rows really added. Of 200 records with 50 already
    // there, 150 ids come back.
    const auto rows =
        connection.Execute(InsertStatement(count) + " RETURNING record_id", parameters);
    for (const auto& row : rows.values) {
        inserted.insert(Lower(row.at(0)));
    }
    return rows.values.size();
}

// An array literal of texts, each quoted, an empty one empty (not NULL).
std::string TextArray(const std::vector<std::string>& texts) {
    // Quoted even when empty, because a NULL here would lose the difference between an empty text
    // and none.
    return ArrayLiteral(texts, 0, texts.size(), false);
}

std::string NumberText(const std::optional<double>& value) {
    if (!value) {
        // The empty text is what ArrayLiteral turns into NULL.
        return {};
    }
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and 32 characters are enough for any.
    const auto end = std::to_chars(text, text + sizeof text, *value).ptr;
    return std::string(text, end);
}

// The steps and plans of the records from `first` that `inserted` names, in the same
// transaction as the records: one statement each, the rows handed over as arrays. A record that
// was there already keeps the steps it came with (a sender with more of them never mixes its
// own in); a plan already there stays, one missing is added.
void InsertDetails(Connection& connection, const RecordFields* first, const RecordDetail* details,
                   std::size_t count, const std::set<std::string>& inserted) {
    constexpr std::size_t kStepColumns = 13;
    // The steps are gathered by column, one list for each, because unnest takes one array for each
    // column.
    std::array<std::vector<std::string>, kStepColumns> steps;
    std::vector<std::string> shas;
    std::vector<std::string> names;
    std::vector<std::string> contents;
    for (std::size_t r = 0; r < count; ++r) {
        const RecordDetail& detail = details[r];
        // Each plan goes in once per call however many records share it. This stands before the
        // test of `inserted`, so a plan missing from the database is added even when its record
        // was there already.
        if (detail.plan && std::find(shas.begin(), shas.end(), detail.plan->sha256) == shas.end()) {
            shas.push_back(detail.plan->sha256);
            names.push_back(detail.plan->name);
            contents.push_back(detail.plan->content);
        }
        if (!inserted.contains(Lower(Field(first[r], RecordColumn::RecordId)))) {
            continue;
        }
        // Positions start at 1 for each record and keep the order of its steps.
        int position = 1;
        for (const StepRow& step : detail.steps) {
            const std::array<std::string, kStepColumns> row{Field(first[r], RecordColumn::RecordId),
                                                            Field(first[r], RecordColumn::Time),
                                                            std::to_string(position++),
                                                            step.name,
                                                            step.kind,
                                                            step.expected,
                                                            NumberText(step.measured),
                                                            step.measuredText,
                                                            NumberText(step.lowLimit),
                                                            NumberText(step.highLimit),
                                                            step.unit,
                                                            step.verdict,
                                                            NumberText(step.responseMs)};
            // Every step adds one entry to each list, so the lists stay equally long and unnest
            // puts the same step back together.
            for (std::size_t c = 0; c < kStepColumns; ++c) {
                steps[c].push_back(row[c]);
            }
        }
    }
    if (!shas.empty()) {
        const std::array<std::string, 3> plans{TextArray(shas), TextArray(names),
                                               TextArray(contents)};
        connection.Execute("INSERT INTO plans (sha256, name, content) "
                           "SELECT * FROM unnest($1::text[], $2::text[], $3::text[]) "
                           "ON CONFLICT DO NOTHING",
                           {&plans[0], &plans[1], &plans[2]});
    }
    // The lists are equally long, so the first one tells for all. There may have been plans to
    // send and still no steps.
    if (steps[0].empty()) {
        return;
    }
    // Texts that may be empty are kept as they are; numbers and a missing unit as NULL.
    std::array<std::string, kStepColumns> arrays;
    for (std::size_t c = 0; c < kStepColumns; ++c) {
        // These are the name, kind, expected text, measured text and verdict, counted from 0 in
        // the order of the row above. The unit, at 10, is left out so that an empty one becomes
        // NULL.
        const bool text = c == 3 || c == 4 || c == 5 || c == 7 || c == 11;
        arrays[c] = text ? TextArray(steps[c]) : ArrayLiteral(steps[c], 0, steps[c].size());
    }
    std::vector<const std::string*> parameters;
    // The addresses are taken once all the arrays are filled, and `arrays` lives on past the
    // statement.
    for (const std::string& array : arrays) {
        parameters.push_back(&array);
    }
    connection.Execute(
        "INSERT INTO steps (record_id, time, position, name, kind, expected, measured, "
        "measured_text, low_limit, high_limit, unit, verdict, response_ms) "
        "SELECT * FROM unnest($1::uuid[], $2::timestamptz[], $3::integer[], $4::text[], "
        "$5::text[], $6::text[], $7::double precision[], $8::text[], $9::double precision[], "
        "$10::double precision[], $11::text[], $12::text[], $13::double precision[]) "
        "ON CONFLICT DO NOTHING",
        parameters);
}

bool IsRecordOfLayout(const RecordFields& fields) {
    // At least one column must follow the fixed and the relay ones. That puts the fixed columns
    // read by Field within the record.
    return fields.size() > check::kFixedColumns + check::kRelayColumns;
}

void RollBack(Connection& connection) {
    // On a lost connection there is nothing to send the command over; the server ends the open
    // transaction by itself.
    if (connection.Good()) {
        try {
            connection.Execute("ROLLBACK");
        } catch (const DatabaseError&) {
            // the fault that brought us here is the one to report
        }
    }
}

} // namespace

BatchResult SendBatch(Connection& connection, const std::vector<RecordFields>& records,
                      const std::vector<RecordDetail>& details) {
    BatchResult result;
    if (records.empty()) {
        // Nothing to send, so no transaction is opened.
        return result;
    }
    std::vector<RecordFields> good;
    std::vector<RecordDetail> goodDetails;
    std::vector<Refusal> notRecords;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!IsRecordOfLayout(records[i])) {
            // The id is left empty, because a row without the layout has no sure place to take it
            // from.
            notRecords.push_back({{}, "not a record of this layout"});
            continue;
        }
        good.push_back(records[i]);
        // Added together with the record, so that one index serves both lists. `details` may be
        // shorter than `records`; the rest go without steps or plan.
        goodDetails.push_back(i < details.size() ? details[i] : RecordDetail{});
    }
    // The whole batch at once; only when the server refuses a record is each taken under a
    // savepoint of its own, to set the refused ones aside.
    bool oneByOne = false;
    // Runs twice at most: the second pass either returns or throws.
    while (true) {
        // The first pass may have counted records that were then rolled back, so the result starts
        // afresh, with only the rows set aside above.
        result = {};
        result.refused = notRecords;
        // Outside the try block: if the transaction cannot be opened, there is none to roll back.
        connection.Execute("BEGIN");
        try {
            if (!oneByOne) {
                std::set<std::string> inserted;
                // All the statements share this transaction. 450 records go as 200, 200 and 50,
                // and `inserted` gathers their ids for the details that follow.
                for (std::size_t from = 0; from < good.size(); from += kRecordsPerStatement) {
                    const std::size_t count = std::min(kRecordsPerStatement, good.size() - from);
                    result.inserted += Insert(connection, good.data() + from, count, inserted);
                }
                InsertDetails(connection, good.data(), goodDetails.data(), good.size(), inserted);
            }
            // In the first pass the condition is false from the start and the loop is passed over.
            for (std::size_t i = 0; oneByOne && i < good.size(); ++i) {
                const RecordFields& fields = good[i];
                // After an error PostgreSQL refuses every further command of the transaction until
                // it is rolled back. Going back to a savepoint lifts that and keeps the records
                // before it.
                connection.Execute("SAVEPOINT one");
                try {
                    std::set<std::string> inserted;
                    Insert(connection, &fields, 1, inserted);
                    InsertDetails(connection, &fields, &goodDetails[i], 1, inserted);
                    connection.Execute("RELEASE SAVEPOINT one");
                    // Counted only once the steps and the plan are in too, so a record refused for
                    // one of its steps is not counted. The set holds one id, or none if the record
                    // was there already.
                    result.inserted += inserted.size();
                } catch (const DatabaseError& error) {
                    // A fault that is not in the content, such as a lost connection, is no refusal
                    // of this record; it ends the whole batch in the outer handler.
                    if (error.What() != DatabaseError::Kind::Content) {
                        throw;
                    }
                    // The savepoint itself remains after this; the next one of the same name hides
                    // it, and the commit ends them all.
                    connection.Execute("ROLLBACK TO SAVEPOINT one");
                    result.refused.push_back({Field(fields, RecordColumn::RecordId), error.what()});
                }
            }
            // Until this succeeds nothing is stored, so a caller who gets an exception from an
            // earlier step can send the same batch again.
            connection.Execute("COMMIT");
            return result;
        } catch (const DatabaseError& error) {
            RollBack(connection);
            // Only a refusal in the first pass leads to the second. In the second, refusals were
            // dealt with record by record, so one that arrives here is thrown on instead of going
            // round again.
            if (error.What() != DatabaseError::Kind::Content || oneByOne) {
                throw;
            }
            oneByOne = true;
        } catch (...) {
            // Other exceptions, such as a failed allocation, must not leave the connection inside
            // an open transaction either.
            RollBack(connection);
            throw;
        }
    }
}

// Each batch is committed by itself: when a later one throws, the earlier ones stay in the
// database, and a repeated upload passes over them. `batchSize` must be above zero, as the loop
// moves on by it.
UploadResult UploadRecords(Connection& connection, const std::vector<RecordFields>& records,
                           std::size_t batchSize) {
    UploadResult result;
    result.records = records.size();
    // Kept for the whole upload, so a plan shared by several batches is read from its file once.
    RecordDetails known;
    for (std::size_t from = 0; from < records.size(); from += batchSize) {
        // The last batch may be smaller: 450 records in batches of 200 end with the range 400 to
        // 450.
        const std::size_t to = std::min(records.size(), from + batchSize);
        const std::vector<RecordFields> batch(records.begin() + static_cast<std::ptrdiff_t>(from),
                                              records.begin() + static_cast<std::ptrdiff_t>(to));
        std::vector<RecordDetail> details;
        for (const RecordFields& fields : batch) {
            details.push_back(known.Of(fields));
        }
        // The details were added in the order of the batch, as SendBatch matches the two by index.
        BatchResult sent = SendBatch(connection, batch, details);
        result.inserted += sent.inserted;
        result.refused.insert(result.refused.end(), sent.refused.begin(), sent.refused.end());
    }
    return result;
}

std::string SendOneRecord(const std::string& conninfo, std::string_view row,
                          const RecordDetail& detail) {
    // The line may come with its line end, "\n" or "\r\n"; left on, it would become part of the
    // last field.
    while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) {
        row.remove_suffix(1);
    }
    RecordFields fields;
    // An empty answer means the row was split; otherwise it is the reason, and no connection is
    // opened.
    if (const std::string why = check::SplitRecordFields(row, std::string_view::npos, fields);
        !why.empty()) {
        return "not a record (" + why + ")";
    }
    try {
        // Opened for this record alone and closed on return. It stands inside the try block so
        // that a failed connection, too, is returned as text.
        Connection connection(conninfo);
        RequireKnownSchema(connection);
        const BatchResult sent = SendBatch(connection, {fields}, {detail});
        // One record was sent, so there is one refusal at most and the first is the one to tell.
        if (!sent.refused.empty()) {
            return "the database refused the record: " + sent.refused.front().reason;
        }
        // An empty text means success, also for a record the database already held, since that is
        // not a refusal.
        return {};
    } catch (const DatabaseError& error) {
        return error.what();
    }
}

} // namespace rtu::database
