#pragma once

#include "database/steprows.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rtu::station {

// Sends the records of the station's results file that the database lacks, on a thread of its
// own: oldest first, in batches of one transaction each, each record once in effect (the
// database keeps one row per record_id; after a restart or a crash the forwarder asks the
// database which records it has). While the server cannot be reached it waits 1 s, 2 s, 4 s ...
// up to 60 s between tries; the station goes on testing meanwhile. A record the server refuses
// for its content is set aside in PATH.refused with the reason and not sent again.
class Forwarder {
public:
    static constexpr auto kFirstPause = std::chrono::seconds(1);
    static constexpr auto kLongestPause = std::chrono::seconds(60);
    static constexpr std::size_t kBatch = 500;
    // The first look at the file waits this long (or for the first record kept), so that the
    // station's own start, which reads the same file, has the computer to itself.
    static constexpr auto kStartPause = std::chrono::seconds(2);

    // What the window shows.
    struct Status {
        bool synced = false;             // every record of the file is in the database
        std::size_t pending = 0;         // records not there yet
        std::size_t setAside = 0;        // refused by the server this run
        std::string setAsideReason;      // why the server refused the last one set aside
        std::string reason;              // why the last try failed; empty after a good one
        std::chrono::seconds retryIn{0}; // until the next try, while there is a reason
        std::string database;            // host, database and user (never the password)
    };

    Forwarder(std::string resultsPath, std::string conninfo);
    ~Forwarder(); // stops the thread, a batch in flight finished or rolled back first
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // A record was kept: look at the file now rather than at the next pause's end.
    void Wake();
    // ... with its steps and plan, which its row in the file no longer tells whole (relay
    // read-backs, response times). Kept until the record is in the database.
    void Wake(const std::string& recordId, database::RecordDetail detail);
    // The details kept at most while the server is away; older records' steps are then told
    // from the results file (database::RecordDetails).
    static constexpr std::size_t kMostDetailsKept = 10000;
    Status Current() const;
    // "line.csv.refused": the records the server refused, each with its reason.
    static std::string RefusedPath(const std::string& resultsPath);

private:
    void Run();
    // One pass: the file read, what the database lacks sent. Returns whether it all went.
    bool Pass();
    void LoadSetAside();
    void Kept();
    database::RecordDetail DetailOf(const std::vector<std::string>& fields);
    // The handed-in details of records now in the database.
    void Forget(const std::vector<std::vector<std::string>>& records);

    const std::string m_resultsPath;
    const std::string m_conninfo;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_closing{false}; // m_stop for a connect in progress, which holds no lock
    bool m_woken = false;
    std::uint64_t m_kept = 0; // records kept (Wake), for the status of a pass that ran meanwhile
    Status m_status;
    std::set<std::string> m_there;   // record_ids the database has (asked or sent)
    std::set<std::string> m_refused; // record_ids set aside
    bool m_loadedSetAside = false;
    bool m_reached = false; // the database reached once, its schema the known one
    // Handed in by Wake (under m_mutex), by record_id, with the order they came in.
    std::map<std::string, database::RecordDetail> m_fresh;
    std::vector<std::string> m_freshOrder;
    database::RecordDetails m_readBack; // for the records of the file that were not handed in
    std::thread m_thread;               // last: started when the rest is ready
};

} // namespace rtu::station
