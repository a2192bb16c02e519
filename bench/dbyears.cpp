// The line database at a plant's size, against a throwaway PostgreSQL 15 server on this machine
// (scripts/pg-test-server, in a folder of its own, removed at the end): 2,000,000 records with
// 21 steps each (the ratio of 8 million steps to 380,000 records a day), over the last
// 120 days, then the questions of docs/database.md, each the median of 5 runs with the rows it
// gives: today's yield per station, one serial's history, the week's failures by step (goal: at
// most 100 ms each), and what `stats --database` and the station's forwarder ask.
//
// The rows are made by the server (generate_series), shaped as the tool's own upload makes them:
// 50 stations of 8 sockets, one record in 12 a FAIL retested at once (attempt 2), a few line
// errors, the readings of one read, the plan's steps. Sending two million records through libpq
// would measure the upload (bench/dbupload does) and take an hour; the questions only see rows.
//
// Usage: dbyears [RECORDS]   (default 2000000; DBYEARS_EXPLAIN=1 prints the plan of the plant's
// day's yield)
#include "benchserver.h"
#include "database/connection.h"
#include "database/schema.h"
#include "database/statsrecords.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using rtu::database::Connection;

// Converting to a duration of double keeps the fraction of a millisecond, so a question of 0.4 ms
// isn't reported as 0.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The port is read from the folder's `port` file on each call, so the server must be up first:
// main builds its strings only after Start has succeeded. `host` is a folder, which libpq takes as
// the place of a Unix socket when it is an absolute path.
std::string Conninfo(const std::string& dir, const std::string& database) {
    std::ifstream portFile(dir + "/port");
    std::string port;
    portFile >> port;
    return "host=" + dir + " port=" + port + " dbname=" + database + " user=postgres";
}

// The span of time the records are spread over: from `start` for `length` (SQL expressions).
struct Span {
    // Both texts are pasted unquoted into the INSERT, so `start` has to be an expression for a
    // point in time and `length` one for an interval. The server works them out anew for each
    // statement: now() moves on a little from one chunk to the next.
    std::string start;
    std::string length;
};
// The oldest record lies 120 days back, which is why main makes the months from 121 days back.
const Span kMonths{"now() - interval '120 days'", "interval '120 days'"};
// Today (in Asia/Shanghai, the days the questions ask in) up to now.
const Span kToday{"(date_trunc('day', now() AT TIME ZONE 'Asia/Shanghai') AT TIME ZONE "
                  "'Asia/Shanghai')",
                  "(now() - (date_trunc('day', now() AT TIME ZONE 'Asia/Shanghai') AT TIME ZONE "
                  "'Asia/Shanghai'))"};

// Records from..to of base..base+count, spread evenly over `span`, with their steps, in one
// statement.
std::string Generate(long from, long to, long base, long count, const Span& span) {
    // Record n stands at the fraction (n - base) / count of the span. With base 0 and count
    // 2,000,000, record 1,000,000 gets 0.5, so 60 days after the start of kMonths. The cast to
    // double is needed: in whole numbers the division would give 0 for each record and put them
    // all at the start.
    const std::string at = "(" + span.start + " + ((n - " + std::to_string(base) +
                           ")::double precision / " + std::to_string(count) + ") * " + span.length +
                           ")";
    // Adds 0 to 996 ms, so that the times aren't perfectly even. The last value of the record is
    // `at` plus 2 seconds without this addition, so it still falls at least 1.004 s after the
    // record's time.
    const std::string when = "(" + at + " + (n % 997) * interval '1 millisecond')";
    // The INSERT into records names no columns, so the values must stay in the table's column
    // order. RETURNING hands the ids drawn by the server and the times on to the steps, 21 for
    // each record. Record 24 is a FAIL at L3-ST02 (24 / 12 = 2) with first failure 'read 1 AIN2',
    // which is step 4 (p - 2 = 2), the one step marked FAIL. Record 25 has the same station and
    // serial KTW5093-24, as attempt 2. generate_series includes its end, hence `to - 1`.
    return "WITH made AS (INSERT INTO records SELECT gen_random_uuid(), " + when +
           ", "
           "'L3-ST' || lpad(((n / 12) % 50)::text, 2, '0'), (n % 8 + 1)::text, "
           "'op' || (n / 5000) % 6, "
           "'KTW5093-' || (n - CASE WHEN n % 12 = 1 THEN 1 ELSE 0 END), "
           "CASE WHEN n % 12 = 1 THEN 2 ELSE 1 END, "
           "CASE WHEN n % 12 = 0 THEN 'FAIL' WHEN n % 397 = 5 THEN 'LINE ERROR' ELSE 'PASS' END, "
           "CASE WHEN n % 12 = 0 THEN 'read 1 AIN' || (n / 12) % 8 "
           "     WHEN n % 397 = 5 THEN 'open port' ELSE '' END, "
           "CASE WHEN n % 7 = 3 THEN 'AIN1' ELSE '' END, 'plans/ktw5093.toml', repeat('a', 64), "
           "'ktw5093-station 1.4', 23 + n % 3, n % 3, 13.9 + (n % 50) / 10.0, 'yes', "
           "'{0,0,0,0}', ARRAY[4.0 + (n % 50) / 1000.0, 12.0, 0, 0, 5.0, 0, 0, 0, 0, 1, 0, "
           "1], " +
           at +
           " + interval '2 seconds' "
           "FROM generate_series(" +
           std::to_string(from) + ", " + std::to_string(to - 1) +
           ") AS n RETURNING record_id, time, verdict, first_failure) "
           "INSERT INTO steps (record_id, time, position, name, kind, expected, measured, "
           "measured_text, low_limit, high_limit, unit, verdict, response_ms) "
           "SELECT record_id, time, p, s.name, s.kind, s.expected, s.measured, s.measured_text, "
           "s.low, s.high, s.unit, "
           "CASE WHEN verdict = 'FAIL' AND s.name = first_failure THEN 'FAIL' ELSE 'PASS' END, "
           "12.5 "
           "FROM made CROSS JOIN generate_series(1, 21) AS p CROSS JOIN LATERAL (SELECT "
           "CASE WHEN p = 1 THEN 'local mode' WHEN p <= 9 THEN 'read 1 AIN' || (p - 2) "
           "     WHEN p <= 13 THEN 'read 1 DI' || (p - 10) "
           "     ELSE 'relay ' || ((p - 14) / 2 + 1) || CASE WHEN p % 2 = 0 THEN ' on' ELSE ' off' "
           "END "
           "END AS name, "
           "CASE WHEN p = 1 THEN 'mode' WHEN p <= 9 THEN 'analog' WHEN p <= 13 THEN 'digital' "
           "     ELSE 'relay' END AS kind, "
           "CASE WHEN p BETWEEN 2 AND 9 THEN '3.9 .. 4.1 V' ELSE '0' END AS expected, "
           "CASE WHEN p BETWEEN 2 AND 9 THEN 4.0 END AS measured, "
           "CASE WHEN p BETWEEN 2 AND 9 THEN '4.000 V' ELSE '0' END AS measured_text, "
           "CASE WHEN p BETWEEN 2 AND 9 THEN 3.9 END AS low, "
           "CASE WHEN p BETWEEN 2 AND 9 THEN 4.1 END AS high, "
           "CASE WHEN p BETWEEN 2 AND 9 THEN 'V' END AS unit) AS s";
}

// Four writers at once, each its share of the records base..base+count.
void Fill(const std::string& db, long base, long count, const Span& span) {
    // The number of writers is also the stride of the loop below: each writer skips the chunks of
    // the other three.
    constexpr long kWriters = 4;
    // One statement inserts this many records and 21 times as many steps, 1,050,000 rows.
    constexpr long kChunk = 50000;
    std::vector<std::thread> writers;
    for (long w = 0; w < kWriters; ++w) {
        // `w` is copied because the loop changes it while the threads run. The rest is taken by
        // reference, which holds because Fill joins the writers before it returns. Each writer has
        // a connection of its own, so the statements run side by side.
        writers.emplace_back([&, w] {
            Connection connection(db);
            // With base 0, writer 1 makes records 50,000 to 99,999, then 250,000 to 299,999, and
            // so on, so no number is made twice. A writer whose first chunk starts past the end
            // makes nothing.
            for (long from = base + w * kChunk; from < base + count; from += kWriters * kChunk) {
                // The last chunk is cut at the end: of 380,000 records it holds 30,000. `base` and
                // `count` go in whole, not the chunk's own, since the fraction of the span is
                // counted over the whole fill.
                connection.Execute(
                    Generate(from, std::min(base + count, from + kChunk), base, count, span));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
}

// The rows are those of the last run, the time is the middle one of the runs.
struct Timing {
    double medianMs = 0;
    std::size_t rows = 0;
};

// The question runs to its end in each round, with its rows fetched, so the time includes their
// way to this process. A first run that finds nothing in the server's memory may be slow; the
// median keeps it from setting the result.
Timing Time(const std::function<std::size_t()>& question) {
    std::vector<double> runs;
    std::size_t rows = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        rows = question();
        runs.push_back(Ms(Clock::now() - start));
    }
    std::sort(runs.begin(), runs.end());
    // Index 2 is the middle of five sorted runs; it has to change together with the number of
    // rounds above.
    return {runs[2], rows};
}

// Gives 0 for a goal met or no goal (0 or less) and 1 for a goal missed. Main ors the result into
// the exit code for the questions that decide it; where the result is dropped, the line is only
// printed. The comparison uses the unrounded median, so 100.04 ms is shown as 100.0 and counts as
// MISSED.
int Report(const char* what, const Timing& timing, double goalMs) {
    const bool met = goalMs <= 0 || timing.medianMs <= goalMs;
    std::printf("  %-58s %8.1f ms  %7zu rows", what, timing.medianMs, timing.rows);
    if (goalMs > 0) {
        std::printf("  (goal at most %.0f ms: %s)", goalMs, met ? "met" : "MISSED");
    }
    std::printf("\n");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The number is used again as the base of the second fill, which goes on counting where the
    // first one ended.
    const long total = argc > 1 ? std::atol(argv[1]) : 2000000;
    bench::BenchServer pg("dbyears-bench");
    const std::string server = pg.Folder();
    if (!pg.Start()) {
        std::fprintf(stderr, "dbyears: the test server did not start\n");
        return 1;
    }
    int exitCode = 0;
    try {
        // A line server's memory, not the tests' 32 MB.
        {
            // The block closes this connection before the server is stopped. ALTER SYSTEM can't
            // run inside a transaction block, so each statement is sent by itself.
            Connection admin(Conninfo(server, "postgres"));
            admin.Execute("ALTER SYSTEM SET shared_buffers = '1GB'");
            admin.Execute("ALTER SYSTEM SET work_mem = '32MB'");
            // More room for the write-ahead log means fewer checkpoints forced while the rows are
            // loaded.
            admin.Execute("ALTER SYSTEM SET max_wal_size = '8GB'");
        }
        // ALTER SYSTEM only writes the settings down; shared_buffers takes effect at a server
        // start, so the server has to go down and come up before anything is measured.
        pg.Script("stop");
        pg.Script("start");
        {
            // A database can't be dropped from a connection to itself, so this one goes to
            // `postgres`. FORCE ends sessions still open on an earlier bench_years, which would
            // otherwise make the DROP fail.
            Connection admin(Conninfo(server, "postgres"));
            admin.Execute("DROP DATABASE IF EXISTS bench_years WITH (FORCE)");
            admin.Execute("CREATE DATABASE bench_years");
        }
        const std::string db = Conninfo(server, "bench_years");
        {
            Connection connection(db);
            // The database is new and empty, so the schema has to come before the months and the
            // rows.
            rtu::database::UpgradeSchema(connection, "bench");
            // The rows go into partitions by month, so the months must exist before Fill. The
            // series takes one date per month, beginning a day before the oldest record.
            connection.Execute("SELECT ktw5093_make_month(m::date) FROM generate_series("
                               "now() - interval '121 days', now(), interval '1 month') AS m");
        }
        // The time printed as "made in" covers the two VACUUMs as well as the inserts.
        const auto made = Clock::now();
        Fill(db, 0, total, kMonths);
        // All the questions below go through this one connection, so the time zone set on it
        // further down holds for all of them.
        Connection connection(db);
        // Gives the planner its statistics and marks the pages visible to all, which index-only
        // scans rely on. Without it the first questions would be planned on guesses, until
        // autovacuum came by.
        connection.Execute("VACUUM ANALYZE records");
        connection.Execute("VACUUM ANALYZE steps");
        // Gives the first value of the first row as text, whatever it is: the serial and the array
        // of ids below are fetched with it too. An answer without rows makes `at` throw, which
        // ends the run in the catch below.
        const auto count = [&connection](const std::string& sql) {
            return connection.Execute(sql).values.at(0).at(0);
        };
        std::printf("dbyears: %s records and %s steps in %s months (%s on disk), made in %.0f s\n",
                    count("SELECT count(*) FROM records").c_str(),
                    count("SELECT count(*) FROM steps").c_str(),
                    count("SELECT count(*) - 1 FROM pg_inherits WHERE inhparent = "
                          "'records'::regclass")
                        .c_str(),
                    count("SELECT pg_size_pretty(pg_database_size(current_database()))").c_str(),
                    Ms(Clock::now() - made) / 1000.0);
        // current_date and the TimeZone setting follow the session, so this must come before the
        // questions. At 17:00 UTC it is already 01:00 of the next day in Shanghai, and "today" has
        // to begin at the same midnight as kToday.
        connection.Execute("SET TIME ZONE 'Asia/Shanghai'");
        // The week is today and the six days before it. The bound is turned into a point in time
        // once, so that the stored time is compared as it is and the server can leave out months
        // and use an index.
        std::printf(
            "  today: %s records, this week %s, of which %s FAIL\n",
            count("SELECT count(*) FROM records WHERE time >= "
                  "current_date::timestamp AT TIME ZONE current_setting('TimeZone')")
                .c_str(),
            count("SELECT count(*) FROM records WHERE time >= (current_date - 6)::timestamp "
                  "AT TIME ZONE current_setting('TimeZone')")
                .c_str(),
            count("SELECT count(*) FROM records WHERE verdict = 'FAIL' AND time >= "
                  "(current_date - 6)::timestamp AT TIME ZONE current_setting('TimeZone')")
                .c_str());
        // `sql` is copied into the question, since the text passed in is often a temporary that is
        // gone by the time Time runs it.
        const auto rowsOf = [&connection](const std::string& sql) {
            return [&connection, sql] { return connection.Execute(sql).values.size(); };
        };
        // A second attempt means a FAIL just before it with the same serial, so this history has
        // two rows: record 24 and record 25, for example. The newest is taken, from the last days
        // of the span.
        const std::string serial =
            count("SELECT serial FROM records WHERE attempt = 2 ORDER BY time DESC LIMIT 1");
        std::printf("the questions of docs/database.md (median of 5):\n");
        exitCode |= Report("today's first-pass yield per station (yield_between)",
                           Time(rowsOf("SELECT station, tested, round((100 * first_pass_yield)::"
                                       "numeric, 1), round((100 * final_yield)::numeric, 1) FROM "
                                       "yield_between(current_date, current_date) ORDER BY "
                                       "station")),
                           100);
        exitCode |= Report(("the history of one serial (" + serial + ")").c_str(),
                           Time(rowsOf("SELECT time, station, socket, operator, attempt, verdict, "
                                       "first_failure, plan_sha256 FROM records WHERE serial = '" +
                                       serial + "' ORDER BY time, attempt")),
                           100);
        exitCode |= Report("the five steps that failed most this week (failures_between)",
                           Time(rowsOf("SELECT step, sum(failures) AS failures FROM "
                                       "failures_between(current_date - 6, current_date) GROUP BY "
                                       "step ORDER BY failures DESC LIMIT 5")),
                           100);
        // The serial has two records of 21 steps, so 42 steps are stored for it.
        Report("a record's steps with its limits (record_steps)",
               Time(rowsOf("SELECT position, name, expected, measured_text, low_limit, high_limit "
                           "FROM record_steps WHERE serial = '" +
                           serial + "' ORDER BY time, position")),
               100);
        std::printf("the same through the views of every day (no goal):\n");
        // A goal of 0 prints the time without a verdict.
        Report("yield_by_day WHERE day = current_date",
               Time(rowsOf("SELECT * FROM yield_by_day WHERE day = current_date")), 0);
        Report("failures_by_step WHERE day > current_date - 7",
               Time(rowsOf("SELECT step, sum(failures) FROM failures_by_step WHERE day > "
                           "current_date - 7 GROUP BY step ORDER BY 2 DESC LIMIT 5")),
               0);
        std::printf("what the programs ask:\n");
        // The filter is made anew in each round and the question holds a reference to it, which
        // works because Time runs the question before the round ends.
        for (const std::size_t last : {std::size_t(50), std::size_t(1000)}) {
            rtu::database::StatsFilter filter;
            filter.last = last;
            exitCode |= Report(
                ("stats --database --last " + std::to_string(last)).c_str(),
                Time([&] { return rtu::database::ReadStatsRecords(connection, filter).size(); }),
                100);
        }
        {
            rtu::database::StatsFilter filter;
            // A station that Generate makes: records 84 to 95, for example, have n / 12 = 7.
            filter.station = "L3-ST07";
            filter.last = 50;
            exitCode |= Report(
                "stats --database --station L3-ST07 --last 50",
                Time([&] { return rtu::database::ReadStatsRecords(connection, filter).size(); }),
                100);
            // The same filter goes on, so the station still applies while the count gives way to a
            // start in time. Rounding down to a whole second moves that start back by less than a
            // second.
            filter.last = 0;
            filter.since = std::chrono::floor<std::chrono::seconds>(
                std::chrono::system_clock::now() - std::chrono::hours(24));
            Report("stats --database --station L3-ST07 --since (a day) --last 0",
                   Time([&] { return rtu::database::ReadStatsRecords(connection, filter).size(); }),
                   0);
        }
        // The ids are taken from the newest records, so each one is there and the rows should
        // equal the number asked. The question gives no time, so the server can't rule out a month
        // and has to look in each. Only the 500 have a goal.
        for (const int ids : {500, 10000}) {
            // The forwarder's question: which of a batch's (or a file's) records are there.
            const std::string array =
                count("SELECT '{' || string_agg(record_id::text, ',') || '}' FROM (SELECT "
                      "record_id FROM records ORDER BY time DESC LIMIT " +
                      std::to_string(ids) + ") AS r");
            exitCode |= Report(
                ("the forwarder: which of " + std::to_string(ids) + " records are there").c_str(),
                Time([&] {
                    // All the ids travel as one text parameter of the form {id,id,...}, which the
                    // server casts to uuid[], so the statement is the same for 500 and for 10,000.
                    return connection
                        .Execute("SELECT record_id FROM records WHERE record_id = "
                                 "ANY($1::uuid[])",
                                 {&array})
                        .values.size();
                }),
                ids == 500 ? 100 : 0);
        }
        // The inner query counts the records of each station, then the LATERAL part looks up the
        // newest record once per station, 50 times here.
        Report("ktw5093-db status (every station's count and last record)",
               Time(rowsOf("SELECT s.station, s.records, l.time AT TIME ZONE 'UTC', l.serial, "
                           "l.verdict, l.record_id FROM (SELECT station, count(*) AS records FROM "
                           "records GROUP BY station) s CROSS JOIN LATERAL (SELECT time, serial, "
                           "verdict, record_id FROM records r WHERE r.station = s.station ORDER "
                           "BY time DESC, received_at DESC LIMIT 1) l ORDER BY s.station")),
               0);

        // A plant's day: 50 stations of 8 sockets, a module a minute each over two shifts, all
        // of it today (no goal: the goals are for the table above; this says how a day's
        // questions grow with the day).
        constexpr long kPlantDay = 380000;
        // With `total` as base the numbers go on, so the new serials don't repeat those of the
        // first fill. The records lie between midnight and now, so the earlier in the day the
        // bench runs, the denser they are.
        Fill(db, total, kPlantDay, kToday);
        connection.Execute("VACUUM ANALYZE records"); // as autovacuum would after a day
        // Any value turns this on, even an empty one. EXPLAIN ANALYZE really runs the query, so
        // the timings after it find its pages already read. Each row of the answer is one line of
        // the plan.
        if (std::getenv("DBYEARS_EXPLAIN") != nullptr) {
            for (const auto& row :
                 connection.Execute("EXPLAIN ANALYZE SELECT * FROM yield_between(current_date, "
                                    "current_date)")
                     .values) {
                std::printf("    %s\n", row.at(0).c_str());
            }
        }
        // The count includes today's share of the first fill, at most about 16,700 records
        // (2,000,000 over 120 days), on top of the 380,000.
        std::printf("with a plant's day added today (%ld records more, %s today):\n", kPlantDay,
                    count("SELECT count(*) FROM records WHERE time >= "
                          "current_date::timestamp AT TIME ZONE current_setting('TimeZone')")
                        .c_str());
        Report("today's first-pass yield per station (yield_between)",
               Time(rowsOf("SELECT * FROM yield_between(current_date, current_date)")), 0);
        Report("the five steps that failed most this week (failures_between)",
               Time(rowsOf("SELECT step, sum(failures) AS failures FROM failures_between("
                           "current_date - 6, current_date) GROUP BY step ORDER BY failures DESC "
                           "LIMIT 5")),
               0);
    } catch (const std::exception& error) {
        // A failure gives the same exit code as a missed goal; the message on stderr tells them
        // apart.
        std::fprintf(stderr, "dbyears: %s\n", error.what());
        exitCode = 1;
    }
    return exitCode;
}
