#include "database/upload.h"

#include "check/plan.h"
#include "check/recordlayout.h"
#include "check/resultsfile.h"
#include "database/schema.h"

#include <optional>

namespace rtu::database {

namespace {

using check::RecordColumn;

constexpr const char* kInsert =
    "INSERT INTO records (record_id, time, station, socket, operator, serial, attempt, verdict, "
    "first_failure, marginal, plan, plan_sha256, software, requests, retries, "
    "slowest_response_ms, relays_restored, relays_at_start, readings) VALUES ($1::uuid, "
    "$2::timestamptz, $3, $4, $5, $6, $7::integer, $8, $9, $10, $11, $12, $13, $14::integer, "
    "$15::integer, $16::double precision, $17, $18::smallint[], $19::double precision[]) "
    "ON CONFLICT (record_id) DO NOTHING";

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

// Inserts one record; returns whether it was new.
bool Insert(Connection& connection, const RecordFields& fields) {
    constexpr std::size_t kRelaysAt = check::kFixedColumns;
    constexpr std::size_t kReadingsAt = kRelaysAt + check::kRelayColumns;
    const std::string relays = ArrayLiteral(fields, kRelaysAt, kReadingsAt);
    const std::string readings = ArrayLiteral(fields, kReadingsAt, fields.size());
    auto optional = [&fields](RecordColumn column) -> const std::string* {
        const std::string& text = Field(fields, column);
        return text.empty() ? nullptr : &text;
    };
    const std::vector<const std::string*> parameters{&Field(fields, RecordColumn::RecordId),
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
    return connection.Execute(kInsert, parameters).affected == 1;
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
            for (const RecordFields& fields : records) {
                if (fields.size() <= check::kFixedColumns + check::kRelayColumns) {
                    result.refused.push_back({{}, "not a record of this layout"});
                    continue;
                }
                if (!oneByOne) {
                    result.inserted += Insert(connection, fields) ? 1 : 0;
                    continue;
                }
                connection.Execute("SAVEPOINT one");
                try {
                    result.inserted += Insert(connection, fields) ? 1 : 0;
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
