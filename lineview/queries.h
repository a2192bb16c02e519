#pragma once

#include <string>

namespace rtu::lineview::sql {

// Every statement the line view sends, in one place: the schema can change below it (monthly
// partitions, new indexes) and these are the texts to check against it. Each reads through the
// schema's views where they answer the question; where a view's day column would make the
// server read every record (it is computed from `time`, so no index serves it), the same rule
// is applied to `judged` over the day's range of `time`, which the index on time serves.

// The session: its time zone is the line's day; nothing the server does may write.
extern const char* const kSetTimeZone; // $1 time zone name
extern const char* const kReadOnly;

// The live watermark, once a second: whether any record came in, by the time each came in
// (the schema's index on records(received_at)): two records committed in the same instant, or
// out of the order they began in, change the count if not the newest time.
extern const char* const kWatermarkReceived;

extern const char* const kStations;      // every station with its newest record's time
extern const char* const kTilesToday;    // per station: modules, first-pass and final passes
extern const char* const kYieldByHour;   // per station and local hour of today
extern const char* const kFailuresWeek;  // per station and first failing step, this week
extern const char* const kNewestPlan;    // $1 station: the plan of its newest judged record
extern const char* const kPlanText;      // $1 sha256
extern const char* const kSerialRecords; // $1 serial: its records, oldest first
extern const char* const kSerialSteps;   // $1 serial: their steps with the limits judged by

} // namespace rtu::lineview::sql
