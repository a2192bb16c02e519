/*
 * Lends database connections to callers through With, one caller per connection at a time. Take
 * reuses an idle connection or opens and prepares a new one, and Give puts it back once the work
 * is done. The mutex guards only the idle list, so the work itself runs unlocked and callers do
 * not wait for each other's queries.
 */
#pragma once

#include "database/connection.h"
#include "lineview/linedata.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtu::lineview {

// Connections for the requests that read the database themselves (a serial's history): taken
// and given back, a broken one dropped.
class ConnectionPool {
public:
    ConnectionPool(std::string conninfo, std::string timeZone)
        : m_conninfo(std::move(conninfo)), m_timeZone(std::move(timeZone)) {}

    // The work must return a value, and that value must not refer into the connection, which
    // another thread may hold by the time the caller sees it.
    template <typename Work> auto With(Work work) {
        std::unique_ptr<database::Connection> connection = Take();
        try {
            auto result = work(*connection);
            Give(std::move(connection));
            return result;
        } catch (...) {
            // An exception that left the connection usable, such as one from parsing a result,
            // does not cost a reconnect.
            if (connection->Good()) {
                Give(std::move(connection));
            }
            throw;
        }
    }

private:
    std::unique_ptr<database::Connection> Take() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                auto connection = std::move(m_idle.back());
                m_idle.pop_back();
                return connection;
            }
        }
        // Opened after the lock is released, so a slow connect does not hold up others giving
        // connections back.
        auto connection = std::make_unique<database::Connection>(m_conninfo, nullptr,
                                                                 database::Session::Read);
        PrepareSession(*connection, m_timeZone);
        return connection;
    }
    void Give(std::unique_ptr<database::Connection> connection) {
        std::lock_guard lock(m_mutex);
        // Limits idle connections, not open ones: with six in use at once, the first four returned
        // are kept and the last two close.
        if (m_idle.size() < 4) {
            m_idle.push_back(std::move(connection));
        }
    }
    std::string m_conninfo;
    std::string m_timeZone;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<database::Connection>> m_idle;
};

} // namespace rtu::lineview
