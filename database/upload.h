#pragma once

#include "database/connection.h"
#include "database/steprows.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rtu::database {

// Sending records to the database: each a row of the results file in the current layout
// (check/resultsupgrade.h ResultsRows), inserted with ON CONFLICT (record_id) DO NOTHING, so
// that a record sent twice is stored once.

using RecordFields = std::vector<std::string>;

// A record the server refused for what is in it, with its reason.
struct Refusal {
    std::string recordId;
    std::string reason;
};

struct BatchResult {
    std::size_t inserted = 0; // new rows; the others were there already
    std::vector<Refusal> refused;
};

// Sends `records` in one transaction, each with its steps and plan (`details`, one per record,
// or fewer: the rest have none): all in, or (on a connection fault, thrown as DatabaseError)
// none. A record refused for its content is left out and named, the others go in. The schema
// must be the known one (RequireKnownSchema).
BatchResult SendBatch(Connection& connection, const std::vector<RecordFields>& records,
                      const std::vector<RecordDetail>& details = {});

// The upload of a whole results file: sends every record in batches of `batchSize`, oldest
// first, with what each still tells of its steps and plan (RecordDetails), and says what
// happened.
struct UploadResult {
    std::size_t records = 0;
    std::size_t inserted = 0;
    std::vector<Refusal> refused;
};
UploadResult UploadRecords(Connection& connection, const std::vector<RecordFields>& records,
                           std::size_t batchSize = 500);

// One record (its results-file line, as check::CsvRow makes it) sent to the database named by
// `conninfo` over a connection of its own, the schema checked first. Returns why it did not get
// there (unreachable, login, schema, refused), or nothing once it is committed (or was there).
std::string SendOneRecord(const std::string& conninfo, std::string_view row,
                          const RecordDetail& detail = {});

} // namespace rtu::database
