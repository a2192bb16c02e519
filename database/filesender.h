#pragma once

#include "check/resultstail.h"
#include "database/connection.h"
#include "database/sendledger.h"
#include "database/steprows.h"
#include "database/upload.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace rtu::database {

// Sends what the database lacks of one results file, as SendLedger rules: the file read a piece
// at a time from the place the server has not confirmed, each piece's records asked of the
// server (HeldRecordIds) and the missing ones sent in batches of one transaction each
// (SendBatch). What the station's forwarder and `ktw5093-db upload` both send through.
class FileSender {
public:
    static constexpr std::size_t kBatch = 500;

    struct Hooks {
        // A record's steps and plan; by default what its row in the file still tells.
        std::function<RecordDetail(const RecordFields&)> detailOf;
        // Asked between batches: true ends the pass (false is returned).
        std::function<bool()> stopping;
        // The server refused a record for its content: kept aside from now on.
        std::function<void(const Refusal&)> refused;
        // A record set aside that the server holds after all (sent by hand since).
        std::function<void(const std::string&)> heldAfterAll;
        // After each piece confirmed, and each batch sent.
        std::function<void()> progress;
        // The records of a batch just committed.
        std::function<void(const std::vector<RecordFields>&)> committed;
    };
    // Counted over the sender's life.
    struct Counts {
        std::uint64_t asked = 0;    // records asked of a server
        std::uint64_t held = 0;     // ... that it held
        std::uint64_t sent = 0;     // records sent (offered to INSERT)
        std::uint64_t inserted = 0; // ... that were new rows
        std::uint64_t refused = 0;
    };

    explicit FileSender(std::string resultsPath,
                        SendLedger::Clock::duration window = SendLedger::kRecentWindow,
                        SendLedger::Clock::duration askAgainEvery = SendLedger::kAskAgainEvery);

    // Records per transaction (kBatch unless set).
    void SetBatch(std::size_t records) { m_batch = std::max<std::size_t>(records, 1); }
    // The records of the file confirmed by the server reached last, from the start.
    std::uint64_t Confirmed() const { return m_ledger.AskFrom().records; }

    // Records to leave aside (set aside by an earlier run), by record_id in lower case.
    void SetAside(const std::string& recordId);
    const std::set<std::string>& SetAsideIds() const { return m_setAside; }

    // One pass over `connection`, which is new (`fresh`: just connected) or the one of the
    // last pass. Returns whether every record of the file is now confirmed. Throws
    // DatabaseError (the pass ends; what was committed stays confirmed) and ResultsFileError.
    bool Pass(Connection& connection, bool fresh, const Hooks& hooks);

    const Counts& Totals() const { return m_counts; }
    // Records of the file not confirmed by the server reached last, by their line ends (the
    // file is not read for it); and of those, the ones not believed held, which no server
    // confirmed yet.
    std::uint64_t Unconfirmed();
    std::uint64_t NeverConfirmed();
    // The records before this place were confirmed by a server, or asked of the server reached
    // last (and the missing ones among them not sent yet).
    std::uint64_t ConfirmedOrAsked() const;
    // Whether the last pass went to the file's end.
    bool Done() const { return m_done; }

private:
    std::uint64_t CountedEnd();

    check::ResultsTail m_tail;
    SendLedger m_ledger;
    std::set<std::string> m_setAside;
    RecordDetails m_readBack;
    Counts m_counts;
    bool m_done = false;
    std::size_t m_batch = kBatch;
    std::uint64_t m_asked = 0; // the records asked of the server reached last, from the start
};

} // namespace rtu::database
