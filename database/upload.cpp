#include "database/upload.h"

#include "check/plan.h"
#include "check/recordlayout.h"
#include "check/resultsfile.h"
#include "database/schema.h"

#include <array>
#include <deque>
#include <optional>

namespace rtu::database {

namespace {

using check::RecordColumn;

constexpr const char* kInsertInto =
    "INSERT INTO records (record_id, time, station, socket, operator, serial, attempt, verdict, "
    "first_failure, marginal, plan, plan_sha256, software, requests, retries, "
    "slowest_response_ms, relays_restored, relays_at_start, readings) VALUES ";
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

// "INSERT ... VALUES ($1::uuid, ...), (...) ON CONFLICT (record_id) DO NOTHING" for `records`.
std::string InsertStatement(std::size_t records) {
    std::string sql = kInsertInto;
    std::size_t n = 1;
    for (std::size_t r = 0; r < records; ++r) {
        sql += r > 0 ? ",(" : "(";
        for (std::size_t p = 0; p < kParameters; ++p, ++n) {
            sql += (p > 0 ? ",$" : "$") + std::to_string(n) + "::" + kTypes[p];
        }
        sql += ")";
    }
    return sql + " ON CONFLICT (record_id) DO NOTHING";
}

// An array literal of the fields from `first` on, each quoted (so that no field can change the
// literal's shape), an empty one as NULL.
std::string ArrayLiteral(const RecordFields& fields, std::size_t first, std::size_t end) {
    std::string literal = "{";
    for (std::size_t i = first; i < end && i < fields.size(); ++i) {
        if (i > first) {
            literal += ',';
        }
        if (fields[i].empty()) {
            literal += "NULL";
            continue;
        }
        literal += '"';
        for (const char c : fields[i]) {
            if (c == '"' || c == '\\') {
                literal += '\\';
            }
            literal += c;
        }
        literal += '"';
    }
    return literal + "}";
}

const std::string& Field(const RecordFields& fields, RecordColumn column) {
    return fields.at(static_cast<std::size_t>(column));
}

// The parameters of one record, its arrays kept in `arrays` (which must outlive them).
void AddParameters(const RecordFields& fields, std::vector<const std::string*>& parameters,
                   std::deque<std::string>& arrays) {
    constexpr std::size_t kRelaysAt = check::kFixedColumns;
    constexpr std::size_t kReadingsAt = kRelaysAt + check::kRelayColumns;
    const std::string& relays = arrays.emplace_back(ArrayLiteral(fields, kRelaysAt, kReadingsAt));
    const std::string& readings =
        arrays.emplace_back(ArrayLiteral(fields, kReadingsAt, fields.size()));
    auto optional = [&fields](RecordColumn column) -> const std::string* {
        const std::string& text = Field(fields, column);
        return text.empty() ? nullptr : &text;
    };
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

// Inserts records; returns how many were new.
std::size_t Insert(Connection& connection, const RecordFields* first, std::size_t count) {
    std::vector<const std::string*> parameters;
    parameters.reserve(count * kParameters);
    std::deque<std::string> arrays;
    for (std::size_t i = 0; i < count; ++i) {
        AddParameters(first[i], parameters, arrays);
    }
    return static_cast<std::size_t>(
        connection.Execute(InsertStatement(count), parameters).affected);
}

bool IsRecordOfLayout(const RecordFields& fields) {
    return fields.size() > check::kFixedColumns + check::kRelayColumns;
}

void RollBack(Connection& connection) {
    if (connection.Good()) {
        try {
            connection.Execute("ROLLBACK");
        } catch (const DatabaseError&) {
            // the fault that brought us here is the one to report
        }
    }
}

} // namespace

BatchResult SendBatch(Connection& connection, const std::vector<RecordFields>& records) {
    BatchResult result;
    if (records.empty()) {
        return result;
    }
    // The whole batch at once; only when the server refuses a record is each taken under a
    // savepoint of its own, to set the refused ones aside.
    bool oneByOne = false;
    while (true) {
        result = {};
        connection.Execute("BEGIN");
        try {
            std::vector<RecordFields> good;
            for (const RecordFields& fields : records) {
                if (!IsRecordOfLayout(fields)) {
                    result.refused.push_back({{}, "not a record of this layout"});
                } else {
                    good.push_back(fields);
                }
            }
            if (!oneByOne) {
                for (std::size_t from = 0; from < good.size(); from += kRecordsPerStatement) {
                    result.inserted += Insert(connection, good.data() + from,
                                              std::min(kRecordsPerStatement, good.size() - from));
                }
            }
            for (std::size_t i = 0; oneByOne && i < good.size(); ++i) {
                const RecordFields& fields = good[i];
                connection.Execute("SAVEPOINT one");
                try {
                    result.inserted += Insert(connection, &fields, 1);
                    connection.Execute("RELEASE SAVEPOINT one");
                } catch (const DatabaseError& error) {
                    if (error.What() != DatabaseError::Kind::Content) {
                        throw;
                    }
                    connection.Execute("ROLLBACK TO SAVEPOINT one");
                    result.refused.push_back({Field(fields, RecordColumn::RecordId), error.what()});
                }
            }
            connection.Execute("COMMIT");
            return result;
        } catch (const DatabaseError& error) {
            RollBack(connection);
            if (error.What() != DatabaseError::Kind::Content || oneByOne) {
                throw;
            }
            oneByOne = true;
        } catch (...) {
            RollBack(connection);
            throw;
        }
    }
}

UploadResult UploadRecords(Connection& connection, const std::vector<RecordFields>& records,
                           std::size_t batchSize) {
    UploadResult result;
    result.records = records.size();
    for (std::size_t from = 0; from < records.size(); from += batchSize) {
        const std::size_t to = std::min(records.size(), from + batchSize);
        const std::vector<RecordFields> batch(records.begin() + static_cast<std::ptrdiff_t>(from),
                                              records.begin() + static_cast<std::ptrdiff_t>(to));
        BatchResult sent = SendBatch(connection, batch);
        result.inserted += sent.inserted;
        result.refused.insert(result.refused.end(), sent.refused.begin(), sent.refused.end());
    }
    return result;
}

std::string SendOneRecord(const std::string& conninfo, std::string_view row) {
    while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) {
        row.remove_suffix(1);
    }
    RecordFields fields;
    if (const std::string why = check::SplitRecordFields(row, std::string_view::npos, fields);
        !why.empty()) {
        return "not a record (" + why + ")";
    }
    try {
        Connection connection(conninfo);
        RequireKnownSchema(connection);
        const BatchResult sent = SendBatch(connection, {fields});
        if (!sent.refused.empty()) {
            return "the database refused the record: " + sent.refused.front().reason;
        }
        return {};
    } catch (const DatabaseError& error) {
        return error.what();
    }
}

} // namespace rtu::database
