#include "lineview/queries.h"

namespace rtu::lineview::sql {

const char* const kSetTimeZone = "SELECT set_config('TimeZone', $1::text, false)";
const char* const kReadOnly = "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";

const char* const kWatermarkReceived =
    "SELECT count(*), coalesce(to_char(max(received_at), 'YYYY-MM-DD HH24:MI:SS.US TZH'), '')"
    " FROM records WHERE received_at > now() - interval '10 minutes'";

// A skip scan down the index on (station, time): one probe per station, not a pass over the
// records. A station without a record for a week is no longer on the line.
const char* const kStations =
    "WITH RECURSIVE s(station) AS ("
    " (SELECT station FROM records ORDER BY station LIMIT 1)"
    " UNION ALL"
    " SELECT (SELECT station FROM records WHERE station > s.station ORDER BY station LIMIT 1)"
    " FROM s WHERE s.station IS NOT NULL),"
    " newest AS (SELECT station,"
    "  (SELECT max(time) FROM records r WHERE r.station = s.station) AS time"
    "  FROM s WHERE station IS NOT NULL)"
    " SELECT station, to_char(time, 'YYYY-MM-DD\"T\"HH24:MI:SSOF'),"
    " extract(epoch FROM now() - time)"
    " FROM newest WHERE time >= now() - interval '7 days' ORDER BY station";

// Today's modules by the schema's own rule (module_days_between: each serial once per station
// and day, its first and last verdict by attempt), read by the records' time; and the modules
// judged in the last hour.
const char* const kTilesToday =
    "WITH day AS (SELECT station, count(*) AS tested,"
    "  count(*) FILTER (WHERE first_verdict = 'PASS') AS passed_first,"
    "  count(*) FILTER (WHERE last_verdict = 'PASS') AS passed"
    "  FROM module_days_between(current_date, current_date) GROUP BY station),"
    " hour AS (SELECT station, count(DISTINCT serial) AS modules FROM judged"
    "  WHERE time >= now() - interval '1 hour' GROUP BY station)"
    " SELECT coalesce(day.station, hour.station), coalesce(tested, 0), coalesce(passed_first, 0),"
    " coalesce(passed, 0), coalesce(hour.modules, 0)"
    " FROM day FULL JOIN hour ON hour.station = day.station";

// module_groups' rule (each serial once per station, socket, operator, plan and hour, in the
// order of ktw5093_turn) over today's records; the sums over the groups are yield_by_hour's.
const char* const kYieldByHour =
    "WITH groups AS ("
    " SELECT station, hour, (min(ktw5093_turn(attempt, time, verdict)))[3] AS first_pass,"
    "  (max(ktw5093_turn(attempt, time, verdict)))[3] AS last_pass"
    " FROM judged_between(current_date, current_date)"
    " GROUP BY station, socket, operator, plan_sha256, hour, serial)"
    " SELECT station, extract(hour FROM hour)::int, count(*),"
    " count(*) FILTER (WHERE first_pass = 1), count(*) FILTER (WHERE last_pass = 1)"
    " FROM groups GROUP BY 1, 2 ORDER BY 1, 2";

// failures_by_step's rule (a failed test's first failing step) since Monday.
const char* const kFailuresWeek =
    "SELECT station, step, sum(failures)::bigint FROM"
    " failures_between(date_trunc('week', current_date::timestamp)::date, current_date)"
    " GROUP BY 1, 2 ORDER BY 3 DESC, 2";

const char* const kNewestPlan =
    "SELECT plan_sha256, plan FROM records WHERE station = $1::text AND verdict IN ('PASS', 'FAIL')"
    " ORDER BY time DESC LIMIT 1";

const char* const kPlanText = "SELECT content, name FROM plans WHERE sha256 = $1::text";

const char* const kSerialRecords =
    "SELECT record_id, to_char(time, 'YYYY-MM-DD\"T\"HH24:MI:SSOF'), station, socket, operator,"
    " attempt, verdict, first_failure, marginal, plan, plan_sha256, software"
    " FROM records WHERE serial = $1::text ORDER BY time, attempt, received_at LIMIT 1000";

const char* const kSerialSteps =
    "SELECT record_id, position, name, kind, expected, measured, measured_text, low_limit,"
    " high_limit, unit, verdict, response_ms"
    " FROM record_steps WHERE serial = $1::text ORDER BY time, record_id, position LIMIT 20000";

} // namespace rtu::lineview::sql
