// The station's forwarder against a throwaway pair of PostgreSQL 15 servers (scripts/pg-test-
// server, in a folder of its own, removed at the end):
//   1. the CPU time of a pass over a results file of 100,000 records with one record new, against
//      the pass that reads and asks about all of them (the goal: at most 5 %);
//   2. the memory a forwarder adds to a station (its first pass over 10,000, 100,000 and
//      1,000,000 records, sending them all, and a restart asking about them all; the goal: at
//      most 20 MB), each in a process of its own;
//   3. a line of 50 stations' forwarders (each its own results file and connection, through a
//      string naming both servers) adding 8 records a minute each at 60 times real speed for a
//      simulated hour, the primary restarted a third of the way in and failed over to the
//      standby at two thirds (replication stopped just before): the records lost and doubled,
//      and the largest lag from a record's verdict to its committed row.
// build-bench/bench/forwarderbench [pass|memory|line]... (all three by default)
#include "benchserver.h"
#include "soakprocstat.h"
#include "check/recordid.h"
#include "check/recordlayout.h"
#include "database/connection.h"
#include "database/schema.h"
#include "station/forwarder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using rtu::station::Forwarder;
constexpr int kReads = 2; // the default plan's

// Set by main before the parts run; the connection strings and port files below are all found from
// this folder.
std::string g_server;
const bench::BenchServer* g_pg = nullptr; // the pair the parts crash, stop and promote

// User and system time of all threads of this process, so the forwarder's work counts wherever it
// runs, while the servers, being other processes, don't.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// UTC cut to whole seconds. A record made at 0.9 s past a second carries that second, so a lag
// measured from this text comes out up to a second too long.
std::string NowText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The fields must come in the order of RecordColumns(kReads), which heads the file: 17 here, 4
// relays and 12 for each of the two reads, 45 in all. Each call draws a new record id, so a row
// made twice from the same `i` is still two records. Every ninth row is a FAIL.
std::string Row(long i, const std::string& station, const std::string& time) {
    std::vector<std::string> fields{time,
                                    station,
                                    "2",
                                    "op7",
                                    "SN" + std::to_string(i),
                                    "1",
                                    i % 9 == 0 ? "FAIL" : "PASS",
                                    i % 9 == 0 ? "read 1 AIN1" : "",
                                    "",
                                    "default.toml",
                                    std::string(64, 'a'),
                                    "ktw5093-station 1.3",
                                    "23",
                                    "0",
                                    "13.9",
                                    "yes",
                                    rtu::check::NewRecordId()};
    // These four zeros must directly follow the record id: Line finds the id by looking for them.
    for (int relay = 0; relay < 4; ++relay) {
        fields.push_back("0");
    }
    // A read is eight analog values and four inputs. Record 7 has 4.0 + 0.007 + 2 = 6.007 as its
    // third value; the inputs go 0, 1, 0, 1, so they never look like the four relay zeros.
    for (int r = 0; r < kReads; ++r) {
        for (int k = 0; k < 8; ++k) {
            fields.push_back(std::to_string(4.0 + 0.001 * static_cast<double>(i % 50) + k));
        }
        for (int d = 0; d < 4; ++d) {
            fields.push_back(d % 2 ? "1" : "0");
        }
    }
    return rtu::check::CsvLine(fields);
}

// Replaces the file if there is one. The rows go straight to the stream instead of being gathered
// first, which keeps this process small before MemoryOf forks.
void WriteFile(const std::string& path, long records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << rtu::check::CsvLine(rtu::check::RecordColumns(kReads));
    for (long i = 0; i < records; ++i) {
        out << Row(i, "ST1", "2026-12-15T10:30:05Z");
    }
}

// The file is opened, written and closed for each row, so the whole line is in it before the
// caller wakes the forwarder.
void Append(const std::string& path, const std::string& row) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << row << std::flush;
}

std::string Port(const std::string& dir) {
    std::ifstream file(dir + "/port");
    std::string port;
    file >> port;
    return port;
}

std::string Conninfo(const std::string& database) {
    return "host=" + g_server + " port=" + Port(g_server) + " dbname=" + database +
           " user=postgres";
}

// libpq pairs hosts and ports by their place in the lists and tries them in order, the primary
// first. Both servers have their socket in the same folder, so the folder is named twice and only
// the port tells them apart.
std::string BothServers(const std::string& database) {
    return "host=" + g_server + "," + g_server + " port=" + Port(g_server) + "," +
           Port(g_server + "/standby") + " dbname=" + database + " user=postgres";
}

// Drops what an earlier call left, so each caller starts without records; MemoryOf uses the same
// name for its three sizes. Both connections are closed on return, so a process forked later
// inherits none of them.
std::string FreshDatabase(const std::string& name) {
    rtu::database::Connection server(Conninfo("postgres"));
    server.Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    server.Execute("CREATE DATABASE " + name);
    rtu::database::Connection connection(Conninfo(name));
    rtu::database::UpgradeSchema(connection, "bench");
    return Conninfo(name);
}

// A free function over g_pg, so the detached threads in Line can call it without capturing
// anything.
bool Script(const std::string& verb) {
    return g_pg->Script(verb);
}

// Until `done` or the time runs out.
template <typename Done> bool WaitFor(Done done, std::chrono::seconds most) {
    // The condition is asked before the clock, so one that already holds returns at once. Asking
    // every 5 ms means the end is noticed up to about 5 ms late; the measurements of CPU time
    // hardly feel this, as the thread sleeps in between.
    const auto until = Clock::now() + most;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void PassCost(const std::string& work) {
    constexpr long kRecords = 100000;
    const std::string path = work + "/pass.csv";
    WriteFile(path, kRecords);
    const std::string db = FreshDatabase("b_pass");
    {
        Forwarder first(path, db); // the backlog in, so that the passes measured send nothing
        first.Wake();
        WaitFor([&] { return first.Current().synced; }, std::chrono::seconds(600));
    }
    std::printf("1. a forwarder pass over %ld records (%.1f MB), CPU time of this process:\n",
                kRecords, static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    std::vector<double> full;
    for (int run = 0; run < 3; ++run) {
        // Taken before the forwarder is built, as a new one knows nothing of the records already
        // sent and has to read the file and ask about all of them. Its destructor runs after the
        // value is stored and isn't counted.
        const double before = CpuSeconds();
        Forwarder forwarder(path, db);
        forwarder.Wake();
        WaitFor([&] { return forwarder.Current().synced; }, std::chrono::seconds(600));
        full.push_back(CpuSeconds() - before);
    }
    // One forwarder stays for all seven runs. Its first pass over the whole file has to be over
    // before the measuring starts, or the first run would include it.
    Forwarder forwarder(path, db);
    forwarder.Wake();
    WaitFor([&] { return forwarder.Current().synced; }, std::chrono::seconds(600));
    std::vector<double> one;
    for (int run = 0; run < 7; ++run) {
        // Read before the row is added: read later, it could already include the pass that sends
        // the row, and the wait below would look for one more.
        const auto passes = forwarder.Current().passes;
        const double before = CpuSeconds();
        Append(path, Row(kRecords + run, "ST1", NowText()));
        forwarder.Wake();
        // Right after Wake the forwarder may still say synced from the pass before, so the number
        // of passes must have grown too.
        WaitFor([&] { return forwarder.Current().passes > passes && forwarder.Current().synced; },
                std::chrono::seconds(60));
        one.push_back(CpuSeconds() - before);
    }
    std::sort(full.begin(), full.end());
    std::sort(one.begin(), one.end());
    // The middle of the sorted runs: index 1 of 3, and index 3 of 7 below.
    const double fullMs = 1000 * full[full.size() / 2];
    const double oneMs = 1000 * one[one.size() / 2];
    std::printf("   every record read and asked about (a start): %.1f ms (median of %zu)\n", fullMs,
                full.size());
    std::printf("   one record new, sent:                         %.2f ms (median of %zu)\n", oneMs,
                one.size());
    // A whole pass of 200 ms and a single record of 4 ms would print 2.00 %.
    std::printf(
        "   = %.2f %% of the whole pass (goal: at most 5 %%); rows sent by the last: %llu\n",
        100 * oneMs / fullMs, static_cast<unsigned long long>(forwarder.Current().sentLastPass));
}

// In a process of its own: the resident memory before a forwarder and after its first pass.
void MemoryOf(const std::string& work, long records) {
    // One file and one database serve both rounds below. The first child fills the database, so
    // the second, with a new forwarder, finds every record there and only has to ask.
    const std::string path = work + "/memory-" + std::to_string(records) + ".csv";
    WriteFile(path, records);
    const std::string db = FreshDatabase("b_memory");
    for (const char* what : {"sending them all", "a restart, asking about them all"}) {
        // Text still in the buffer would be copied by fork and printed by both processes.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            // Measured in the child before the forwarder exists, so what was inherited from the
            // parent is taken off the result.
            const long before = ResidentKiB(::getpid());
            long peak = before;
            {
                Forwarder forwarder(path, db);
                forwarder.Wake();
                WaitFor(
                    [&] {
                        // The peak is sampled each time WaitFor asks, about every 5 ms, so a
                        // shorter rise between two samples isn't seen.
                        peak = std::max(peak, ResidentKiB(::getpid()));
                        return forwarder.Current().synced;
                    },
                    std::chrono::seconds(3600));
                // Taken while the forwarder is alive. The end of the block then destroys it, which
                // _exit wouldn't do.
                const long after = ResidentKiB(::getpid());
                std::printf("   %8ld records, %-34s +%.1f MB after the pass (+%.1f MB at "
                            "its peak)\n",
                            records, what, static_cast<double>(after - before) / 1024,
                            static_cast<double>(peak - before) / 1024);
            }
            std::fflush(stdout);
            // The child must not return: it would go on with the loops of its parent and, at the
            // end of main, destroy its copy of the object that stands for the servers. _exit
            // doesn't write out stdio either, hence the fflush before it.
            _exit(0);
        }
        int status = 0;
        // The children run one after the other; the second depends on the rows the first one
        // stored.
        waitpid(child, &status, 0);
    }
    std::filesystem::remove(path);
}

void Line(const std::string& work) {
    constexpr int kStations = 50;
    constexpr int kPerMinute = 8;
    constexpr int kSpeed = 60;
    // 3600 / 60 gives 60 seconds of real time.
    constexpr auto kHour = std::chrono::seconds(3600 / kSpeed); // simulated hour, real time
    const std::string db = FreshDatabase("b_line");
    const std::string both = BothServers("b_line");
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<Forwarder>> forwarders;
    for (int s = 0; s < kStations; ++s) {
        paths.push_back(work + "/line-" + std::to_string(s) + ".csv");
        // The temporary stream is closed at the end of the statement, so the header is in the file
        // before the forwarder is given its path.
        std::ofstream(paths.back(), std::ios::binary)
            << rtu::check::CsvLine(rtu::check::RecordColumns(kReads));
        forwarders.push_back(std::make_unique<Forwarder>(paths.back(), both));
    }
    std::printf("3. %d forwarders, %d records a minute each at %dx speed, a simulated hour:\n",
                kStations, kPerMinute, kSpeed);
    // The real time between two records of one station: 60 s / (8 * 60) = 125 ms. Fifty stations
    // make 400 records a second, about 24,000 in the run.
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(60)) /
                       (kPerMinute * kSpeed);
    const auto start = Clock::now();
    long written = 0;
    bool restarted = false;
    bool failedOver = false;
    bool replicationStopped = false;
    // Each tick writes one record for one station, in turn, so the stations are spread evenly over
    // the 125 ms instead of writing all at once.
    for (long tick = 0; Clock::now() - start < kHour; ++tick) {
        const int s = static_cast<int>(tick % kStations);
        // Tick 75 is station 25 in round 1: 125 ms + 125 ms * 25 / 50 = 187.5 ms after the start.
        // The time is counted from the start and not from the tick before, so a late tick is
        // caught up and the rate holds.
        const auto due = start + every * (tick / kStations) + every * s / kStations;
        std::this_thread::sleep_until(due);
        Append(paths[s], Row(written++, "line-" + std::to_string(s), NowText()));
        forwarders[s]->Wake();
        const auto at = Clock::now() - start;
        // From 20 s on, once. The scripts run in a thread of their own so that the stations keep
        // writing while the primary is away; that is what the bench wants to see.
        if (!restarted && at > kHour / 3) {
            restarted = true;
            std::thread([] {
                Script("stop");
                Script("start");
            }).detach();
            std::printf("   %.0f s: the primary restarted\n",
                        std::chrono::duration<double>(at).count());
        }
        // From 37 s on. What the primary commits from here until it is killed at 40 s doesn't
        // reach the standby: up to about 1,200 records at 400 a second, which the forwarders have
        // to send again.
        if (!replicationStopped && at > kHour * 2 / 3 - std::chrono::seconds(3)) {
            replicationStopped = true;
            std::thread([] { Script("stop-standby"); }).detach();
        }
        if (!failedOver && at > kHour * 2 / 3) {
            failedOver = true;
            // One thread keeps the three steps in order. The primary must be dead before the
            // standby starts, or the standby would fetch what it missed and nothing would be lost;
            // and only a running standby can be promoted.
            std::thread([] {
                Script("crash");
                Script("start-standby");
                Script("promote");
            }).detach();
            std::printf("   %.0f s: replication stopped 3 s before, the primary killed, the "
                        "standby promoted\n",
                        std::chrono::duration<double>(at).count());
        }
    }
    std::printf("   %ld records written; waiting for the forwarders\n", written);
    for (auto& forwarder : forwarders) {
        WaitFor([&] { return forwarder->Current().synced; }, std::chrono::seconds(600));
    }
    // The counts live in the forwarders, so they are added up before these are destroyed.
    std::uint64_t sent = 0;
    for (auto& forwarder : forwarders) {
        sent += forwarder->Current().sent;
    }
    // Ends the forwarders before the rows are counted, so that nothing is added between the
    // queries below.
    forwarders.clear();
    const std::string promoted = "host=" + g_server + " port=" + Port(g_server + "/standby") +
                                 " dbname=b_line user=postgres";
    // Names the standby alone, so the counts come from the server that was promoted.
    rtu::database::Connection connection(promoted);
    const auto rows = connection.Execute(
        "SELECT count(*), count(DISTINCT record_id), "
        "extract(epoch FROM max(received_at - time)), "
        "extract(epoch FROM percentile_cont(0.5) WITHIN GROUP (ORDER BY received_at - time)) "
        "FROM records");
    // All ids are held in memory once, so that each line of the files is a lookup here and not a
    // query.
    std::set<std::string> stored;
    for (const auto& row : connection.Execute("SELECT record_id FROM records").values) {
        stored.insert(row.at(0));
    }
    long lost = 0;
    for (const std::string& path : paths) {
        std::ifstream in(path);
        std::string line;
        // Skips the header, which has no record id.
        std::getline(in, line);
        while (std::getline(in, line)) {
            // In "yes,ID,0,0,0,0,4.0" `end` is the comma after the ID. The search for `begin` goes
            // back from the character before it and stops at the comma in front of the ID. This
            // rests on Row writing no other run of four zeros earlier in the line.
            const auto end = line.find(",0,0,0,0,"); // the record_id is the field before
            const auto begin = line.rfind(',', end - 1);
            if (!stored.contains(line.substr(begin + 1, end - begin - 1))) {
                ++lost;
            }
        }
    }
    // Doubled is all rows less the distinct ids: 24,010 rows with 24,000 ids would be 10. The rows
    // sent may well be more than the records written, since those the failover lost are sent a
    // second time.
    const auto& r = rows.values.at(0);
    std::printf("   in the promoted standby: %s rows, %s distinct record_ids; lost %ld, doubled "
                "%ld; rows sent by the forwarders %llu (the ones the failover lost, again)\n",
                r[0].c_str(), r[1].c_str(), lost, std::stol(r[0]) - std::stol(r[1]),
                static_cast<unsigned long long>(sent));
    // The median is the fourth column and the largest the third, so they are printed in reverse.
    // Both are real seconds, not simulated ones, as the rows carry the time of the real clock.
    std::printf("   lag from a record's verdict to its committed row (whole seconds): median "
                "%s s, largest %s s\n",
                r[3].c_str(), r[2].c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> parts(argv + 1, argv + argc);
    if (parts.empty()) {
        parts = {"pass", "memory", "line"};
    }
    bench::BenchServer pg("forwarder-bench");
    const std::filesystem::path& work = pg.Work();
    // Both globals must be set before a part runs, as the helpers reach the servers only through
    // them. They stay valid for all the parts, since `pg` lives until main returns.
    g_server = pg.Folder();
    g_pg = &pg;
    if (!pg.Start()) {
        std::fprintf(stderr, "forwarderbench: the test servers did not start\n");
        return 1;
    }
    int exitCode = 0;
    try {
        // The parts run in the order given, and one named twice runs twice; a word that is none of
        // the three does nothing.
        for (const std::string& part : parts) {
            if (part == "pass") {
                PassCost(work.string());
            } else if (part == "memory") {
                std::printf("2. memory a forwarder adds (resident, this process):\n");
                for (long records : {10000L, 100000L, 1000000L}) {
                    MemoryOf(work.string(), records);
                }
            } else if (part == "line") {
                Line(work.string());
            }
            // Shows the results of a part before the next one starts, also when the output goes to
            // a pipe or a file.
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "forwarderbench: %s\n", error.what());
        // An exception ends the parts still to come. A missed goal doesn't change the exit code
        // here; it has to be read from the printed figures.
        exitCode = 1;
    }
    return exitCode;
}
