/*
 * Keeps the place up to which the current server has confirmed the file, and a queue of recent
 * pieces to which that place can be moved back. Reached and Tick decide when to go back, Confirmed
 * moves forward again, and the caller supplies the time.
 */
#include "database/sendledger.h"

namespace rtu::database {

SendLedger::SendLedger(Clock::duration window, Clock::duration askAgainEvery)
    : m_window(window), m_every(askAgainEvery) {}

void SendLedger::Reached(const ServerIdentity& server, Clock::time_point now) {
    if (!m_reached || !(server == m_server)) {
        m_server = server;
        m_reached = true;
        // m_ever is kept here, since it counts what any server confirmed; only a replaced file
        // clears it.
        m_confirmed = {};
        m_recent.clear();
        m_recentEnd = 0;
        m_askedAgainAt = now;
        return;
    }
    AskWindowAgain(now);
}

void SendLedger::Tick(Clock::time_point now) {
    if (now - m_askedAgainAt >= m_every) {
        AskWindowAgain(now);
    }
}

void SendLedger::FileReplaced() {
    m_confirmed = {};
    m_recent.clear();
    m_recentEnd = 0;
    m_ever = 0;
}

void SendLedger::Prune(Clock::time_point now) {
    // Pieces are queued in order of time, so the first one still inside the window ends the
    // search.
    while (!m_recent.empty() && now - m_recent.front().confirmedAt > m_window) {
        m_recent.pop_front();
    }
}

void SendLedger::AskWindowAgain(Clock::time_point now) {
    m_askedAgainAt = now;
    Prune(now);
    // Only ever moves the place back, so a repeat already under way from further back is not cut
    // short.
    if (!m_recent.empty() && m_recent.front().from.records < m_confirmed.records) {
        m_confirmed = m_recent.front().from;
    }
}

void SendLedger::Confirmed(const check::ResultsPlace& from, const check::ResultsPlace& to,
                           Clock::time_point now) {
    if (from.records != m_confirmed.records || to.records < from.records) {
        return; // not the piece asked for: the ledger was reset meanwhile
    }
    // A piece asked again keeps the time it was first confirmed, so that it leaves the window;
    // one that reaches past the window's records is confirmed now.
    Prune(now);
    // With the window reaching to record 200, a repeated piece 0 to 100 adds nothing, while 200 to
    // 250 is queued and moves the end to 250.
    const std::uint64_t windowEnd = m_recent.empty() ? 0 : m_recentEnd;
    if (to.records > from.records && to.records > windowEnd) {
        m_recent.push_back({from, now});
        m_recentEnd = to.records;
    }
    m_confirmed = to;
    m_ever = std::max(m_ever, to.records);
}

std::vector<std::size_t> SendLedger::ToSend(const std::vector<std::string>& ids,
                                            const std::set<std::string>& held,
                                            const std::set<std::string>& setAside) {
    std::vector<std::size_t> send;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!held.contains(ids[i]) && !setAside.contains(ids[i])) {
            send.push_back(i);
        }
    }
    return send;
}

} // namespace rtu::database
