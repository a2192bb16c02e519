/*
 * Reads judged records back from the database in the form the results file reader gives them, so
 * that statistics can be taken over either. One SQL text serves every filter: the filter's values
 * go in as parameters, and the rows come back as text with a null flag beside each field. Each row
 * is then turned into a ResultRecord by column position, which ties the SELECT list to the Column
 * enumeration. The server sends the newest first so that a limit keeps the latest records, and the
 * result is turned round at the end.
 */
#include "database/statsrecords.h"

#include "check/reporttexts.h"
#include "check/runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rtu::database {

namespace {

// The values are positions in the SELECT list of Query(), so a column added or moved there must be
// added or moved here too.
enum Column {
    kTime,
    kStation,
    kSocket,
    kOperator,
    kSerial,
    kAttempt,
    kVerdict,
    kFirstFailure,
    kMarginal,
    kPlan,
    kPlanSha256,
    kRecordId,
    kRequests,
    kRetries,
    kFirstAnalog, // readings[1] .. readings[8]: the first read's AIN0..AIN7
    kAsks = kFirstAnalog + rtu::kAnalogInputs, // the operator's steps: name, answer, verdict
};

// Every filter is a parameter; one left out is NULL and keeps every record.
std::string Query() {
    // The time is written out in UTC with milliseconds, so the text does not depend on the
    // session's time zone.
    std::string sql =
        "SELECT to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), station, "
        "socket, operator, serial, attempt, verdict, first_failure, marginal, plan, plan_sha256, "
        "record_id, requests, retries";
    for (int k = 1; k <= rtu::kAnalogInputs; ++k) {
        sql += ", readings[" + std::to_string(k) + "]";
    }
    // A name holds no tab or line break (the plan reader refuses them), nor does an answer.
    sql += ", (SELECT string_agg(s.name || E'\\t' || s.measured_text || E'\\t' || s.verdict, "
           "E'\\n' ORDER BY s.position) FROM steps s WHERE s.record_id = records.record_id AND "
           "s.kind = 'ask')";
    // The casts give each parameter a type even where it is only compared with NULL. Newest first
    // makes LIMIT keep the latest records; a NULL limit keeps all of them.
    sql += " FROM records WHERE verdict IN ('PASS', 'FAIL')"
           " AND ($1::timestamptz IS NULL OR time >= $1::timestamptz)"
           " AND ($2::text IS NULL OR station = $2::text)"
           " AND ($3::text IS NULL OR socket = $3::text)"
           " AND ($4::text IS NULL OR plan_sha256 = $4::text)"
           " ORDER BY time DESC, attempt DESC NULLS LAST, record_id DESC LIMIT $5::bigint";
    return sql;
}

// The pointer leads into the caller's optional, which must live until the query has run.
const std::string* Parameter(const std::optional<std::string>& value) {
    return value ? &*value : nullptr;
}

// Text that does not begin with a number leaves the 0 set here.
int Integer(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A reading as the server writes a double ("12.0001", "NaN", "Infinity"); NULL or no number:
// NaN, as the results file has it for a read that got no answer.
float Reading(const std::string& text, bool null) {
    // The number is read as a double and then narrowed to float, the type of the record's
    // readings. NaN is set again after a failed conversion.
    double value = std::nan("");
    if (!null) {
        const char* begin = text.data();
        if (std::from_chars(begin, begin + text.size(), value).ec != std::errc()) {
            value = std::nan("");
        }
    }
    return static_cast<float>(value);
}

check::ResultRecord RecordOf(const std::vector<std::string>& row, const std::vector<bool>& nulls) {
    check::ResultRecord record;
    // A time that cannot be read becomes the default RecordTime; the record is kept all the same.
    record.time = check::RecordTimeFromText(row[kTime]).value_or(check::RecordTime{});
    record.station = row[kStation];
    record.socket = row[kSocket];
    record.operatorId = row[kOperator];
    record.serial = row[kSerial];
    // A NULL attempt leaves the field as ResultRecord sets it up, so it is not taken for attempt
    // 0.
    if (!nulls[kAttempt]) {
        record.attempt = Integer(row[kAttempt]);
    }
    // A verdict that cannot be read counts as a failure, never as a pass.
    record.verdict = check::VerdictFromText(row[kVerdict]).value_or(check::CheckVerdict::Fail);
    record.firstFailure = row[kFirstFailure];
    record.marginal = row[kMarginal];
    record.plan = row[kPlan];
    record.planSha256 = row[kPlanSha256];
    record.recordId = row[kRecordId];
    record.requests = Integer(row[kRequests]);
    record.retries = Integer(row[kRetries]);
    for (std::size_t k = 0; k < record.analog.size(); ++k) {
        record.analog[k] = Reading(row[kFirstAnalog + k], nulls[kFirstAnalog + k]);
    }
    // One line per operator's step, its name, answer and verdict parted by tabs. The views point
    // into the row, so the pieces are copied into strings.
    std::string_view asks = row[kAsks];
    while (!nulls[kAsks] && !asks.empty()) {
        const std::string_view line = asks.substr(0, asks.find('\n'));
        // The last line has no line break after it, so one more than its length would go past the
        // end; min stops there.
        asks.remove_prefix(std::min(asks.size(), line.size() + 1));
        const auto first = line.find('\t');
        // With no first tab the search starts at npos and finds nothing, so the one test of
        // `second` covers both tabs.
        const auto second = line.find('\t', first == std::string_view::npos ? first : first + 1);
        if (second != std::string_view::npos) {
            record.asks.push_back({std::string(line.substr(0, first)),
                                   std::string(line.substr(first + 1, second - first - 1)),
                                   std::string(line.substr(second + 1)), {}});
        }
    }
    return record;
}

} // namespace

std::vector<check::ResultRecord> ReadStatsRecords(Connection& connection,
                                                  const StatsFilter& filter) {
    const std::optional<std::string> since =
        filter.since ? std::optional<std::string>(
                           check::UtcTimeText(*filter.since, check::kUtcRecordPattern))
                     : std::nullopt;
    // For the last 100 records the limit is 101, the extra one showing that there are more.
    const std::optional<std::string> limit =
        filter.last == 0 ? std::nullopt
                         : std::optional<std::string>(std::to_string(filter.last + 1));
    const Connection::Rows rows = connection.Execute(
        Query(), {Parameter(since), Parameter(filter.station), Parameter(filter.socket),
                  Parameter(filter.planSha256), Parameter(limit)});
    std::vector<check::ResultRecord> records;
    records.reserve(rows.values.size());
    // Walks from the oldest row, which came last, to the newest. The index is tested before it is
    // lowered, so an empty result ends at once without wrapping round.
    for (std::size_t i = rows.values.size(); i-- > 0;) {
        records.push_back(RecordOf(rows.values[i], rows.nulls[i]));
    }
    return records;
}

} // namespace rtu::database
