#pragma once

#include "check/resultstail.h"

#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace rtu::database {

// The one rule of what a program sends of a results file, kept apart from libpq so that it can
// be tried alone: the station's forwarder and `ktw5093-db upload` both follow it.
//
// A server's word that it holds a record is good for that server only, and only since it came
// up: a standby promoted after a failover may lack what the old primary acknowledged (with
// asynchronous replication), and a server put back from a backup lacks what came after. So what
// is known is one place in the file, with the server that confirmed every record before it, and
// the places of the pieces confirmed lately:
//   - reaching another server (another system, timeline or start) begins again from the file's
//     start: every record is asked of it once;
//   - reaching the same server again, and every few minutes anyway, asks again of the pieces
//     confirmed within the recent window (a record confirmed long before by the same server is
//     not asked again);
//   - a record is sent when the server does not hold it and it is not set aside.
// Nothing here grows with the file: the places, and the pieces of the window.

// Who a server is: its system identifier, timeline and start. Empty when it cannot be told,
// which is then never the same as another.
struct ServerIdentity {
    std::string system;
    std::string timeline;
    std::string started;
    bool Known() const { return !system.empty() && !started.empty(); }
    bool operator==(const ServerIdentity& other) const {
        return Known() && system == other.system && timeline == other.timeline &&
               started == other.started;
    }
};

class SendLedger {
public:
    using Clock = std::chrono::steady_clock;
    // The pieces confirmed within this long are asked again after a reconnect, and so often.
    static constexpr auto kRecentWindow = std::chrono::minutes(10);
    static constexpr auto kAskAgainEvery = std::chrono::minutes(3);

    explicit SendLedger(Clock::duration window = kRecentWindow,
                        Clock::duration askAgainEvery = kAskAgainEvery);

    // A connection was made to `server`: where the next pass asks from.
    void Reached(const ServerIdentity& server, Clock::time_point now);
    // Between passes on the same connection: asks the recent window again when it is time.
    void Tick(Clock::time_point now);
    // The file was rewritten: every place of it is void; asked again from its start.
    void FileReplaced();

    // The place from which the server has not confirmed the records.
    const check::ResultsPlace& AskFrom() const { return m_confirmed; }
    // The records of [from, to) are held now (or set aside): `to` is the new place to ask
    // from. `from` must be AskFrom().
    void Confirmed(const check::ResultsPlace& from, const check::ResultsPlace& to,
                   Clock::time_point now);
    // The most records confirmed at once by any server so far: those before are believed held
    // while they are asked again.
    std::uint64_t ConfirmedEver() const { return m_ever; }
    const ServerIdentity& Server() const { return m_server; }

    // Of records with these ids (lower case), the positions of those to send: neither held by
    // the server nor set aside.
    static std::vector<std::size_t> ToSend(const std::vector<std::string>& ids,
                                           const std::set<std::string>& held,
                                           const std::set<std::string>& setAside);

private:
    struct Piece {
        check::ResultsPlace from;
        Clock::time_point confirmedAt;
    };
    void Prune(Clock::time_point now);
    void AskWindowAgain(Clock::time_point now);

    Clock::duration m_window;
    Clock::duration m_every;
    ServerIdentity m_server;
    bool m_reached = false;
    check::ResultsPlace m_confirmed;
    std::deque<Piece> m_recent;    // oldest first, each confirmed within the window
    std::uint64_t m_recentEnd = 0; // the records the window's pieces reach to
    Clock::time_point m_askedAgainAt{};
    std::uint64_t m_ever = 0;
};

} // namespace rtu::database
