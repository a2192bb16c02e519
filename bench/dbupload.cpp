// The line database's figures against a throwaway PostgreSQL 15 server on this machine
// (scripts/pg-test-server, in a folder of its own, removed at the end): a backlog of 10,000
// records uploaded; a record's way from kept to committed through the station's forwarder; the
// station's reading of a 100,000-record results file with and without the forwarder beside it.
#include "benchserver.h"
#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/resultsfile.h"
#include "check/resultsupgrade.h"
#include "check/sha256.h"
#include "database/connection.h"
#include "database/schema.h"
#include "database/steprows.h"
#include "database/upload.h"
#include "station/forwarder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// The header line and the rows both take their count of read columns from here, and kPlan's text
// asks for the same number of reads, so the three must change together.
constexpr int kReads = 2; // the default plan's

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The plan the records name, written beside them, so that their steps are told and its text
// stored: two reads, the relay walk.
constexpr const char* kPlan = "[analog]\nAIN0 = [3.9, 4.1]\nAIN1 = [4.9, 5.1]\n"
                              "[relays]\nwalk = [1, 2, 3, 4]\n[timing]\nreads = 2\n";
// Each row copies the path and the checksum as they stand when it is made, so main sets both
// before it builds the first row.
std::string g_planPath = "default.toml";
std::string g_planSha = std::string(64, 'a');

// Makes one CSV line whose fields are told apart by position alone, so their order must be that of
// the columns in the header: 17 fixed fields, 4 for the relays and 12 for each read, 45 in all
// with two reads. The record's id is new at each call, so two calls with the same number still
// give two different records. Numbers divisible by nine are marked FAIL: 0, 9, 18 and so on.
std::string Row(int i) {
    std::vector<std::string> fields{"2026-12-15T10:30:05Z",
                                    "ST1",
                                    "2",
                                    "op7",
                                    "SN" + std::to_string(i),
                                    "1",
                                    i % 9 == 0 ? "FAIL" : "PASS",
                                    i % 9 == 0 ? "read 1 AIN1" : "",
                                    "",
                                    g_planPath,
                                    g_planSha,
                                    "ktw5093-station 1.3",
                                    "23",
                                    "0",
                                    "13.9",
                                    "yes",
                                    rtu::check::NewRecordId()};
    for (int relay = 0; relay < 4; ++relay) {
        fields.push_back("0");
    }
    for (int r = 0; r < kReads; ++r) {
        for (int k = 0; k < 8; ++k) {
            // The value moves by a thousandth from record to record and starts again after fifty:
            // record 7 has 4.007 on the first channel and 5.007 on the second. The first two
            // channels therefore stay inside the plan's limits, in the FAIL rows too, whose
            // verdict is simply written in.
            fields.push_back(std::to_string(4.0 + 0.001 * (i % 50) + k));
        }
        for (int d = 0; d < 4; ++d) {
            fields.push_back(d % 2 ? "1" : "0");
        }
    }
    return rtu::check::CsvLine(fields);
}

// With zero records the text is the header line alone.
std::string File(int records) {
    std::string text = rtu::check::CsvLine(rtu::check::RecordColumns(kReads));
    for (int i = 0; i < records; ++i) {
        text += Row(i);
    }
    return text;
}

// Replaces the file unless told to append. The binary mode keeps the bytes as given, and the
// stream is closed on return, so a reader started or woken afterwards finds the whole text.
void Write(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

// The host is a folder's absolute path, which libpq takes as the place of the server's Unix
// socket. The port is read from a file in that folder, so the server must have been started first.
std::string Conninfo(const std::string& dir, const std::string& database) {
    std::ifstream portFile(dir + "/port");
    std::string port;
    portFile >> port;
    return "host=" + dir + " port=" + port + " dbname=" + database + " user=postgres";
}

// Works from the "postgres" database, because PostgreSQL refuses to drop the database a session is
// connected to; FORCE ends other sessions still on it. The name goes into the SQL unquoted and
// into the connection string as it is, so it must be a plain lower-case identifier.
std::string FreshDatabase(const std::string& dir, const std::string& name) {
    rtu::database::Connection server(Conninfo(dir, "postgres"));
    server.Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    server.Execute("CREATE DATABASE " + name);
    rtu::database::Connection connection(Conninfo(dir, name));
    rtu::database::UpgradeSchema(connection, "bench");
    return Conninfo(dir, name);
}

// Opens a connection of its own at each call, and so sees only what other sessions have committed.
long Count(const std::string& conninfo) {
    rtu::database::Connection connection(conninfo);
    return std::stol(connection.Execute("SELECT count(*) FROM records").values.at(0).at(0));
}

} // namespace

int main() {
    // Declared outside the try block, so the server outlives the connections and forwarders made
    // inside it, also when an exception ends the run.
    bench::BenchServer pg("dbupload-bench");
    const std::filesystem::path& work = pg.Work();
    const std::string server = pg.Folder();
    if (!pg.Start()) {
        std::fprintf(stderr, "dbupload: the test server did not start\n");
        return 1;
    }
    int exitCode = 0;
    try {
        g_planPath = (work / "plan.toml").string();
        // The checksum is taken over the same bytes that the next line writes to the plan file, so
        // the rows name exactly that text.
        g_planSha = rtu::check::Sha256Hex(kPlan);
        Write(g_planPath, kPlan);
        // 1. A backlog of 10,000 records, with all their columns, and every step a check of the
        //    plan makes (the reading steps told from the file, the walk's as the station hands
        //    them in), the plan's text once.
        {
            const std::string db = FreshDatabase(server, "bench_steps");
            const auto rows = rtu::check::ResultsRows(File(10000));
            rtu::database::RecordDetails known;
            std::vector<rtu::database::RecordDetail> details;
            std::size_t steps = 0;
            for (const auto& fields : rows) {
                rtu::database::RecordDetail detail = known.Of(fields);
                // Four relays, two states and two parts give 16 steps a record, named from "relay
                // 1 on" and "relay 1 on DO" to "relay 4 off DO". That is 160,000 steps for the
                // backlog, besides those told from the rows.
                for (int relay = 1; relay <= 4; ++relay) {
                    for (const char* state : {" on", " off"}) {
                        const std::string name = "relay " + std::to_string(relay) + state;
                        for (const char* part : {"", " DO"}) {
                            rtu::database::StepRow row;
                            row.name = name + part;
                            // The kind is worked out from the name, which must be set before this.
                            row.kind = rtu::database::StepKind(row.name);
                            row.expected = row.measuredText = "0 0 0 0";
                            row.verdict = "PASS";
                            row.responseMs = 13.9;
                            detail.steps.push_back(row);
                        }
                    }
                }
                steps += detail.steps.size();
                // Details stay in step with the rows, index for index, as the batches below cut
                // both with the same bounds.
                details.push_back(std::move(detail));
            }
            rtu::database::Connection connection(db);
            // The rows, their details and the connection are ready by now, so the sending alone is
            // timed.
            const auto start = Clock::now();
            constexpr std::size_t kBatch = 500; // the forwarder's
            for (std::size_t from = 0; from < rows.size(); from += kBatch) {
                // 10,000 records make 20 batches, the last from 9500 to 10000; the minimum keeps a
                // shorter last batch inside the rows if the count is changed.
                const auto end = static_cast<std::ptrdiff_t>(std::min(rows.size(), from + kBatch));
                const auto at = static_cast<std::ptrdiff_t>(from);
                rtu::database::SendBatch(connection, {rows.begin() + at, rows.begin() + end},
                                         {details.begin() + at, details.begin() + end});
            }
            const double took = Seconds(Clock::now() - start);
            std::printf("backlog of 10000 records with %zu steps: sent in %.2f s (goal at most "
                        "10 s)\n",
                        steps, took);
            // A missed goal sets the exit code to 1 and later parts cannot clear it, but they
            // still run.
            exitCode |= took > 10.0 ? 1 : 0;
        }
        // 2. The same from a results file (ktw5093-db upload): the steps it tells.
        {
            const std::string db = FreshDatabase(server, "bench_backlog");
            const std::string text = File(10000);
            const auto rows = rtu::check::ResultsRows(text);
            rtu::database::Connection connection(db);
            const auto start = Clock::now();
            const auto sent = rtu::database::UploadRecords(connection, rows);
            const double took = Seconds(Clock::now() - start);
            std::printf("backlog of 10000 records (%zu bytes) uploaded from the file with the "
                        "steps it tells: %.2f s (%zu new; goal at most 10 s)\n",
                        text.size(), took, sent.inserted);
            exitCode |= took > 10.0 ? 1 : 0;
        }
        // 3. From a record kept to its row committed, through the forwarder, the server up.
        {
            const std::string db = FreshDatabase(server, "bench_latency");
            const std::string path = (work / "latency.csv").string();
            Write(path, File(1));
            rtu::station::Forwarder forwarder(path, db);
            std::vector<double> latencies;
            for (int i = 0; i < 50; ++i) {
                // The count must be at rest before it is noted: a row still on its way from
                // earlier would raise it and end the wait below too soon.
                while (!forwarder.Current().synced) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                const long before = Count(db);
                // The time includes the append itself and, at the end, the polling: up to one more
                // count query and a sleep of a millisecond or so.
                const auto kept = Clock::now();
                Write(path, Row(1000 + i), true);
                forwarder.Wake();
                while (Count(db) == before) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                latencies.push_back(Seconds(Clock::now() - kept));
            }
            std::sort(latencies.begin(), latencies.end());
            // With 50 sorted values the index is 25, the upper of the two middle ones.
            std::printf("kept to committed, 50 records: median %.3f s, slowest %.3f s (goal: "
                        "median at most 1 s)\n",
                        latencies[latencies.size() / 2], latencies.back());
            exitCode |= latencies[latencies.size() / 2] > 1.0 ? 1 : 0;
        }
        // 4. The station's start: its results file of 100,000 records read back, alone and
        //    with the forwarder reading it and asking the database at the same time.
        {
            const std::string db = FreshDatabase(server, "bench_start");
            const std::string path = (work / "year.csv").string();
            Write(path, File(100000));
            {
                const auto rows = rtu::check::ResultsRows(File(0)); // warm the code
            }
            auto start = Clock::now();
            const auto alone = rtu::check::ReadResultsFile(path);
            const double without = Seconds(Clock::now() - start);
            // Restarted before the forwarder is made, so the time to construct it counts as part
            // of the station's start.
            start = Clock::now();
            rtu::station::Forwarder forwarder(path, db);
            const auto beside = rtu::check::ReadResultsFile(path);
            const double with = Seconds(Clock::now() - start);
            std::printf("station start, 100000 records read back: %.2f s without a database, "
                        "%.2f s with the forwarder starting beside it (%zu records)\n",
                        without, with, beside.contents.records.size());
            // Counts from the end of the second reading; what the forwarder did during that
            // reading is not in this figure.
            const auto drain = Clock::now();
            while (!forwarder.Current().synced) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::printf("  the forwarder then sent the 100000 in %.2f s on its own thread\n",
                        Seconds(Clock::now() - drain));
            (void)alone;
        }
    } catch (const std::exception& error) {
        // A failed connection or statement lands here: the remaining parts are skipped, and the
        // server is still removed on return.
        std::fprintf(stderr, "dbupload: %s\n", error.what());
        exitCode = 1;
    }
    return exitCode;
}
