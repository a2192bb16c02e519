/*
 * A background thread polls the database for a watermark and reads the figures again when it has
 * moved, when they have grown old or after a failure. Each result becomes an immutable snapshot
 * with the next version number, which readers take as a shared pointer and may keep while newer
 * ones replace it. A database error also becomes a snapshot, carrying the earlier figures on. One
 * mutex guards the latest snapshot and the counters, and one condition variable wakes both waiting
 * readers and the thread's pause.
 */
#include "lineview/watcher.h"

#include "check/reporttexts.h"
#include "database/schema.h"

namespace rtu::lineview {

namespace {

std::string NowText() {
    return check::UtcTimeText(
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()),
        check::kUtcRecordPattern);
}

} // namespace

// The thread starts in the body, when every member that Run uses has been initialised.
Watcher::Watcher(WatchSettings settings) : m_settings(std::move(settings)) {
    m_thread = std::thread([this] { Run(); });
}

Watcher::~Watcher() {
    Stop();
}

void Watcher::Stop() {
    {
        // The flag is atomic but still set under the mutex: otherwise a waiter that has just
        // tested it and is about to sleep would miss the notification.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::shared_ptr<const Snapshot> Watcher::Latest() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

std::shared_ptr<const Snapshot> Watcher::WaitNewer(long seen,
                                                   std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // Stopping ends the wait too, so the result may be no newer than `seen`; callers compare
    // versions.
    m_changed.wait_for(lock, timeout, [&] { return m_stop || m_latest->version > seen; });
    return m_latest;
}

Watcher::Counters Watcher::Counted() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

void Watcher::Publish(Snapshot snapshot) {
    {
        std::lock_guard lock(m_mutex);
        // The version is counted here under the lock, whatever the caller filled in. The initial
        // snapshot has 0, so the first one published is 1.
        snapshot.version = m_latest->version + 1;
        m_latest = std::make_shared<const Snapshot>(std::move(snapshot));
    }
    m_changed.notify_all();
}

void Watcher::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<database::Connection> connection;
    std::string watermark;
    Clock::time_point readAt{};
    bool up = false;
    std::string problem;
    while (!m_stop) {
        const Clock::time_point started = Clock::now();
        try {
            if (!connection || !connection->Good()) {
                connection.reset();
                auto fresh = std::make_unique<database::Connection>(m_settings.conninfo, &m_stop,
                                                                    database::Session::Read);
                // The figures are read by the schema's own functions: an older or newer one is
                // said on the page, with what to do, and asked again at the next connection.
                database::RequireKnownSchema(*fresh);
                PrepareSession(*fresh, m_settings.timeZone);
                // Kept only after the schema check and the session setup have passed; if either
                // throws, the next round connects afresh.
                connection = std::move(fresh);
                watermark.clear();
            }
            // Read before the figures: a record landing between the two moves the watermark again
            // next round, instead of being marked as read while missing from the figures.
            const std::string now = ReadWatermark(*connection);
            {
                std::lock_guard lock(m_mutex);
                ++m_counters.watermarks;
            }
            if (now != watermark || !up || started - readAt >= m_settings.refresh) {
                Snapshot snapshot;
                snapshot.figures = ReadLineFigures(*connection, m_settings.read);
                snapshot.database = true;
                snapshot.watermark = now;
                snapshot.readAt = NowText();
                snapshot.readMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                {
                    std::lock_guard lock(m_mutex);
                    ++m_counters.reads;
                    // The extra one is this round's watermark query.
                    m_counters.statements += snapshot.figures.queries + 1;
                }
                watermark = now;
                readAt = started;
                up = true;
                problem.clear();
                Publish(std::move(snapshot));
            }
        } catch (const database::DatabaseError& error) {
            // The pages keep the last figures and say that they are not live.
            if (up || problem != error.what()) {
                // A failure repeating with the same text publishes nothing, so the version does
                // not rise at every poll.
                Snapshot snapshot;
                snapshot.figures = Latest()->figures;
                snapshot.readAt = Latest()->readAt;
                snapshot.database = false;
                snapshot.problem = error.what();
                up = false;
                problem = error.what();
                Publish(std::move(snapshot));
            }
            if (error.What() == database::DatabaseError::Kind::Connection) {
                connection.reset();
            }
        }
        std::unique_lock lock(m_mutex);
        // Paced from the round's start: with a poll of 1000 ms, a round that took 300 ms waits 700
        // ms, and one longer than the poll goes straight on.
        m_changed.wait_until(lock, started + m_settings.poll, [&] { return m_stop.load(); });
    }
}

} // namespace rtu::lineview
