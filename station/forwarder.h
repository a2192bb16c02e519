#pragma once

#include "database/steprows.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtu::database {
class Connection;
class FileSender;
} // namespace rtu::database

namespace rtu::station {

// Sends the records of the station's results file that the database lacks, on a thread of its
// own, as database::FileSender rules (the file read from where the server has not confirmed
// it; the records asked of the server and the missing ones sent, oldest first, in batches of
// one transaction each; after a reconnect, a failover or a restart asked again). While the
// server cannot be reached it waits 1 s, 2 s, 4 s ... up to 60 s between tries; the station
// goes on testing meanwhile. A record the server refuses for its content is set aside in
// PATH.refused with the reason and not sent again.
class Forwarder {
public:
    static constexpr auto kFirstPause = std::chrono::seconds(1);
    static constexpr auto kLongestPause = std::chrono::seconds(60);
    // The first look at the file waits this long (or for the first record kept), so that the
    // station's own start, which reads the same file, has the computer to itself.
    static constexpr auto kStartPause = std::chrono::seconds(2);
    // Looked at this often with nothing kept, so that the recent records are asked again on
    // time (database::SendLedger) and a server lost while idle is noticed.
    static constexpr auto kIdleLook = std::chrono::seconds(60);

    // Why the last try failed, for the short word in the status bar.
    enum class Fault {
        None,
        Unreachable, // no server, or none that takes writes, answered
        Login,       // the server refused the login (password, role, pg_hba.conf)
        ReadOnly,    // a standby (or a demoted primary) was reached for writing
        Schema,      // no schema, or one this program does not know
        Permission,  // the role may not do what sending needs
        ResultsFile, // the results file cannot be read
    };

    // What the window shows.
    struct Status {
        bool synced = false;        // every record of the file is in the database
        std::size_t pending = 0;    // records the database lacks (kept since the start and not
                                    // sent, or asked and found missing)
        std::size_t unchecked = 0;  // records of the file from before the start that no
                                    // server has been asked about yet
        std::size_t setAside = 0;   // refused by the server and not in it
        std::string setAsideReason; // why the server refused the last one set aside
        std::string reason;         // why the last try failed (whole); empty after a good one
        Fault fault = Fault::None;
        std::chrono::seconds retryIn{0}; // until the next try, while there is a reason
        std::string database;   // host:port reached (or the hosts named), database and user;
                                // never the password
        std::uint64_t sent = 0; // records sent since the start (each an INSERT's row)
        std::uint64_t sentLastPass = 0; // ... by the last pass
        std::uint64_t passes = 0;       // passes finished, good or not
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
    // One pass: what the database lacks sent. Returns whether it all went.
    bool Pass();
    void LoadSetAside();
    void Kept();
    void Publish(std::string reason, Fault fault);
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
    std::uint64_t m_kept = 0;       // records kept (Wake)
    std::uint64_t m_keptAtPass = 0; // ... when the pass running began
    Status m_status;
    // The thread's own (the sender's state is the file's places and the records set aside).
    std::unique_ptr<database::FileSender> m_sender;
    std::unique_ptr<database::Connection> m_connection; // kept between passes; under m_mutex
                                                        // to be cancelled from the destructor
    bool m_loadedSetAside = false;
    bool m_reached = false;         // the database reached once, its schema the known one
    std::uint64_t m_firstCount = 0; // the file's records at the first look
    bool m_counted = false;
    std::uint64_t m_sentAtPass = 0;
    std::map<std::string, std::string> m_setAsideReasons; // by record_id (lower case)
    // Handed in by Wake (under m_mutex), by record_id, with the order they came in.
    std::map<std::string, database::RecordDetail> m_fresh;
    std::vector<std::string> m_freshOrder;
    database::RecordDetails m_readBack; // for the records of the file that were not handed in
    std::thread m_thread;               // last: started when the rest is ready
};

} // namespace rtu::station
