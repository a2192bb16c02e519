// The line view against a year of records (2,000,000 by default) on a throwaway PostgreSQL 15
// server (scripts/pg-test-server, in a folder of its own): the cost of a live update (the
// watermark, and the figures read again when it moved), a page's first load, and 20 live pages
// through some minutes of records: the server's memory and the statements per update.
//   build-bench/bench/lineview [--records N] [--minutes M] [--pages P] [--dir DIR]
// A DIR given is kept, with its records, for the next run.
#include "database/connection.h"
#include "soakprocstat.h"
#include "database/schema.h"
#include "lineview/linedata.h"
#include "lineview/queries.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using rtu::database::Connection;

// Converts to fractional milliseconds, so times below a millisecond keep their digits instead of
// being cut to 0.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the samples by value, so the sort leaves the caller's order alone. The result is the
// element at index size/2: the 11th smallest of 21, and the upper of the two middle ones for an
// even count. No samples give 0.0.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads only the first line, without its line end, so the result can go straight into a connection
// string.
std::string Text(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// The command goes through the shell. The result is a wait status, not a plain exit code, so
// callers only compare it with 0, which means success.
int Run(const std::string& command) {
    return std::system(command.c_str());
}

// The server, its first line read for the port.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
};

// Starts the server on port 0, so the system picks a free port, and learns that port from the
// first line the server prints. Blocks until that line is complete or the server's output ends,
// and exits the benchmark if no address came.
ServerProcess StartServer(const std::string& conninfo) {
    int out[2];
    if (pipe(out) != 0) {
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end; the read end is closed there
    // because only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = KTW5093_DB_PATH;
    std::vector<std::string> args{program,    "--database",  conninfo,      "serve",
                                  "--listen", "127.0.0.1:0", "--time-zone", "UTC"};
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn
    // call returns. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ServerProcess server;
    if (posix_spawn(&server.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << program << "\n";
        std::exit(1);
    }
    // The parent must drop its own copy of the write end: with it open, the read below would never
    // see end of file if the server exited without printing a line.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    const auto at = line.find("127.0.0.1:");
    if (at == std::string::npos) {
        std::cerr << "the server did not start: " << line << "\n";
        std::exit(1);
    }
    server.port = std::stoi(line.substr(at + 10));
    return server;
}

// Adds one passing record. `i` rotates through stations L1 to L6 and makes the serial: 7 gives L2
// and LIVE7. The row is selected from `plans` to pick up the plan's sha256, so without a plan
// named bench.toml the statement succeeds but inserts nothing.
void Insert(Connection& connection, int i) {
    char station[16];
    char serial[32];
    std::snprintf(station, sizeof station, "L%d", i % 6 + 1);
    std::snprintf(serial, sizeof serial, "LIVE%d", i);
    const std::string stationText = station;
    const std::string serialText = serial;
    connection.Execute(
        "INSERT INTO records (record_id, time, station, socket, operator, serial, attempt, "
        "verdict, first_failure, marginal, plan, plan_sha256, software, requests, retries, "
        "relays_restored, relays_at_start, readings) SELECT gen_random_uuid(), now(), $1, '1', "
        "'op1', $2, 1, 'PASS', '', '', 'bench.toml', sha256, 'bench', 23, 0, 'yes', '{0,0,0,0}', "
        "ARRAY[4.0, 12.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1] FROM plans WHERE name = 'bench.toml'",
        {&stationText, &serialText});
}

// A plain text search, not a JSON parser: it takes the first match and needs the value right after
// the colon. The 3 covers two quotes and the colon, so "readMs":4.2, yields 4.2. A missing key
// gives an empty string, which atof turns into 0.
std::string NumberIn(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos) {
        return {};
    }
    const auto from = at + key.size() + 3;
    return json.substr(from, json.find_first_of(",}", from) - from);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // the figures as they come, also into a file
    long records = 2000000;
    int minutes = 10;
    int pages = 20;
    std::string dir;
    // Options are read in pairs; a last option without a value is ignored, and so is a pair with
    // an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--records") {
            records = std::atol(argv[i + 1]);
        } else if (option == "--minutes") {
            minutes = std::atoi(argv[i + 1]);
        } else if (option == "--pages") {
            pages = std::atoi(argv[i + 1]);
        } else if (option == "--dir") {
            dir = argv[i + 1];
        }
    }
    const bool keep = !dir.empty();
    if (!keep) {
        dir = "/tmp/ktw5093-lineview-bench-" + std::to_string(getpid());
    }
    const std::string server = RTU_PG_TEST_SERVER;
    if (Run(server + " start " + dir) != 0) {
        return 1;
    }
    const std::string super = Text(dir + "/conninfo");
    std::string conninfo = super;
    // 14 is the length of "dbname=ktw5093"; the rest of the connection string stays as the server
    // script wrote it.
    conninfo.replace(conninfo.find("dbname=ktw5093"), 14, "dbname=lineview_bench");
    {
        // The bench database may not exist yet, so this connects to `postgres` on the same server,
        // keeping only what stands before "dbname=". PostgreSQL has no IF NOT EXISTS for CREATE
        // DATABASE, hence the look into pg_database first.
        Connection postgres(super.substr(0, super.find("dbname=")) +
                            "dbname=postgres user=postgres");
        if (postgres.Execute("SELECT 1 FROM pg_database WHERE datname = 'lineview_bench'")
                .values.empty()) {
            postgres.Execute("CREATE DATABASE lineview_bench");
        }
    }
    Connection db(conninfo);
    // Must come before the count, which needs the `records` table.
    rtu::database::UpgradeSchema(db, "bench");
    const long have = std::stol(db.Execute("SELECT count(*) FROM records").values[0][0]);
    // Only the shortfall is generated: a kept folder with 1,500,000 records gets 500,000 more for
    // the default. One that already has more is used as it is, live records of earlier runs
    // included.
    if (have < records) {
        const auto started = Clock::now();
        // ON_ERROR_STOP makes psql exit with an error when a statement fails, which the check
        // below relies on; -X keeps a user's psqlrc out of the run.
        const std::string psql = "/usr/lib/postgresql/15/bin/psql -X -q -v ON_ERROR_STOP=1 \"" +
                                 conninfo + "\" -v n=" + std::to_string(records - have) + " -f " +
                                 RTU_BENCH_DIR + "/lineview-records.sql";
        if (Run(psql) != 0) {
            return 1;
        }
        std::printf("generated %ld records in %.0f s\n", records - have,
                    Ms(Clock::now() - started) / 1000.0);
    }
    std::printf("records: %s\n", db.Execute("SELECT count(*) FROM records").values[0][0].c_str());

    // The watermark, by the schema's index on received_at.
    rtu::lineview::PrepareSession(db, "UTC");
    {
        std::vector<double> ms;
        for (int i = 0; i < 21; ++i) {
            const auto started = Clock::now();
            rtu::lineview::ReadWatermark(db);
            ms.push_back(Ms(Clock::now() - started));
        }
        std::printf("watermark query: median %.2f ms\n", Median(ms));
    }
    {
        std::vector<double> ms;
        rtu::lineview::ReadSettings settings;
        int statements = 0;
        for (int i = 0; i < 15; ++i) {
            const auto started = Clock::now();
            statements = rtu::lineview::ReadLineFigures(db, settings).queries;
            ms.push_back(Ms(Clock::now() - started));
        }
        std::printf("the figures read again (a live update's database work): median %.1f ms, "
                    "%d statements + 1 watermark\n",
                    Median(ms), statements);
    }

    // Started only after the records are in, so its first read covers the full set.
    const ServerProcess process = StartServer(conninfo);
    httplib::Client client("127.0.0.1", process.port);
    client.set_read_timeout(60, 0);
    // The first snapshot is read at start; wait for it.
    for (int i = 0; i < 100; ++i) {
        // Up to 100 tries, 100 ms apart. If the database never shows as read, nothing is printed
        // and the run goes on.
        const auto answer = client.Get("/api/snapshot");
        if (answer && answer->body.find("\"database\":true") != std::string::npos) {
            std::printf("the server's first read: %s ms\n",
                        NumberIn(answer->body, "readMs").c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    {
        std::vector<double> ms;
        for (int i = 0; i < 21; ++i) {
            // One sample is the sum of six requests made one after the other.
            const auto started = Clock::now();
            for (const char* path :
                 {"/", "/app.js", "/app.css", "/api/snapshot", "/chart/yield.svg?station=&v=1",
                  "/chart/pareto.svg?station=&v=1"}) {
                const auto answer = client.Get(path);
                if (!answer || answer->status != 200) {
                    std::cerr << "GET " << path << " failed\n";
                    return 1;
                }
            }
            ms.push_back(Ms(Clock::now() - started));
        }
        std::printf("a page's first load (page, script, style, figures, two charts over "
                    "loopback): median %.2f ms\n",
                    Median(ms));
    }

    {
        std::vector<double> ms;
        for (int i = 0; i < 21; ++i) {
            // The step spreads the lookups over the serials, from SN1000 to SN1801020, so they do
            // not all hit neighbouring rows.
            const std::string path = "/api/serial?serial=SN" + std::to_string(1000 + i * 90001);
            const auto started = Clock::now();
            const auto answer = client.Get(path);
            if (!answer || answer->status != 200) {
                std::cerr << "GET " << path << " failed\n";
                return 1;
            }
            ms.push_back(Ms(Clock::now() - started));
        }
        std::printf("a serial's history (read when asked): median %.2f ms\n", Median(ms));
    }

    // Live pages: each counts the snapshots pushed to it.
    std::atomic<bool> stop{false};
    // Atomics can be neither copied nor moved, so the vector gets its full size here and must not
    // grow.
    std::vector<std::atomic<long>> events(static_cast<std::size_t>(pages));
    std::vector<std::thread> readers;
    for (int p = 0; p < pages; ++p) {
        // `p` is copied because the loop changes it; the rest is held by reference and outlives
        // the threads, which are joined before main returns.
        readers.emplace_back([&, p] {
            httplib::Client page("127.0.0.1", process.port);
            page.set_read_timeout(60, 0);
            // This call lasts as long as the stream. `stop` is looked at only when data arrives,
            // and returning false then ends the request.
            page.Get("/api/events", [&](const char* data, std::size_t size) {
                const std::string text(data, size);
                for (std::size_t at = 0;
                     (at = text.find("event: snapshot", at)) != std::string::npos; ++at) {
                    ++events[static_cast<std::size_t>(p)];
                }
                return !stop.load();
            });
        });
    }
    // Gives the pages time to connect, so the starting memory figure already includes their
    // streams.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long rssStart = ResidentKiB(process.pid);
    long rssMax = rssStart;
    std::vector<double> updateMs;
    std::vector<double> deliveredMs;
    std::vector<double> statements;
    const auto end = Clock::now() + std::chrono::minutes(minutes);
    auto nextSample = Clock::now() + std::chrono::seconds(60);
    int inserted = 0;
    Connection writer(conninfo);
    while (Clock::now() < end) {
        // Counted before the insert, so a snapshot pushed at once still shows as an increase.
        std::vector<long> before;
        for (auto& e : events) {
            before.push_back(e.load());
        }
        // The clock starts before the insert, so the delivery time includes the insert's own round
        // trip.
        const auto committed = Clock::now();
        Insert(writer, inserted++);
        // Every page has the new snapshot.
        bool all = false;
        // Polls every 5 ms, which is also the resolution of the figure. One page without a new
        // snapshot keeps the loop going, for at most 5 s.
        while (!all && Clock::now() - committed < std::chrono::seconds(5)) {
            all = true;
            for (std::size_t p = 0; p < events.size(); ++p) {
                all = all && events[p].load() > before[p];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A timeout counts as 5000 ms rather than being dropped, so it still weighs on the median.
        deliveredMs.push_back(all ? Ms(Clock::now() - committed) : 5000.0);
        const auto answer = client.Get("/api/snapshot");
        if (answer) {
            updateMs.push_back(std::atof(NumberIn(answer->body, "readMs").c_str()));
            statements.push_back(std::atof(NumberIn(answer->body, "statements").c_str()));
        }
        const long rss = ResidentKiB(process.pid);
        rssMax = std::max(rssMax, rss);
        if (Clock::now() >= nextSample) {
            std::printf("  %d records in, server RSS %ld kB\n", inserted, rss);
            std::fflush(stdout);
            // Advances from the planned time, not from now, so the samples do not drift.
            nextSample += std::chrono::seconds(60);
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const long rssEnd = ResidentKiB(process.pid);
    // Set before the signal, so a reader that still receives data leaves. The server's end closes
    // the streams and frees readers waiting for data; only then can the joins finish.
    stop = true;
    kill(process.pid, SIGTERM);
    for (auto& reader : readers) {
        reader.join();
    }
    int status = 0;
    waitpid(process.pid, &status, 0);
    std::printf("%d live pages, %d records in %d min\n", pages, inserted, minutes);
    std::printf(
        "a live update's server time (watermark and figures): median %.1f ms, max %.1f ms\n",
        Median(updateMs), *std::max_element(updateMs.begin(), updateMs.end()));
    std::printf("a new record on all %d pages after its commit: median %.0f ms\n", pages,
                Median(deliveredMs));
    std::printf("statements per update: %.0f (whatever the number of pages)\n", Median(statements));
    std::printf("server RSS: %ld kB at the start, %ld kB at the end, %ld kB at most\n", rssStart,
                rssEnd, rssMax);
    // A folder given with --dir is only stopped, ready for the next run; the temporary one is
    // removed.
    Run(server + (keep ? " stop " : " remove ") + dir);
    return 0;
}
