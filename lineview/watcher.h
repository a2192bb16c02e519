#pragma once

#include "lineview/linedata.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rtu::lineview {

// What the pages are shown: the line's figures as last read, and whether the database answers.
struct Snapshot {
    long version = 0;      // rises with every change the pages must see
    bool database = false; // the last read succeeded
    std::string problem;   // why not, when it did not
    std::string readAt;    // when the figures were read, UTC ISO 8601
    std::string watermark; // the records' watermark they were read at
    double readMs = 0.0;   // how long the figures took
    LineFigures figures;   // the last figures read (kept while the database is away)
};

struct WatchSettings {
    std::string conninfo;
    std::string timeZone;
    ReadSettings read;
    std::chrono::milliseconds poll{1000};
    // The figures are read again at this age even without a new record: the last hour and a
    // quiet station move with the clock.
    std::chrono::seconds refresh{30};
};

// One thread per server, one connection: the watermark once a second, the figures again when it
// moved. Every page is served from the snapshot, so pages cost the database nothing.
class Watcher {
public:
    explicit Watcher(WatchSettings settings);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    std::shared_ptr<const Snapshot> Latest() const;
    // The snapshot once its version is above `seen`, or the latest after `timeout`.
    std::shared_ptr<const Snapshot> WaitNewer(long seen, std::chrono::milliseconds timeout) const;
    void Stop();

    // Counters for the bench: watermark queries, figure reads, their statements.
    struct Counters {
        long watermarks = 0;
        long reads = 0;
        long statements = 0;
    };
    Counters Counted() const;

private:
    void Run();
    void Publish(Snapshot snapshot);

    WatchSettings m_settings;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::shared_ptr<const Snapshot> m_latest = std::make_shared<Snapshot>();
    Counters m_counters;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace rtu::lineview
