/*
 * Brings one results file into a database: Pass reads a piece from the ledger's place, asks the
 * server which of its records it holds, sends the missing ones in batches and only then moves the
 * place on. The tail follows the file and the ledger what was confirmed, so both are reset
 * together when the file changes. Pass needs `fresh` after every new connection, because only then
 * is the ledger told which server it faces.
 */
#include "database/filesender.h"

#include "check/recordlayout.h"
#include "database/serverstate.h"

#include <algorithm>
#include <cctype>

namespace rtu::database {

namespace {

// Ids are matched as plain strings in sets, so they must agree in case. The unsigned char matters:
// tolower is undefined for a negative char.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const std::string& Column(const RecordFields& fields, check::RecordColumn column) {
    return fields.at(static_cast<std::size_t>(column));
}

} // namespace

FileSender::FileSender(std::string resultsPath, SendLedger::Clock::duration window,
                       SendLedger::Clock::duration askAgainEvery)
    : m_tail(std::move(resultsPath)), m_ledger(window, askAgainEvery) {}

void FileSender::SetAside(const std::string& recordId) {
    m_setAside.insert(Lower(recordId));
}

bool FileSender::Pass(Connection& connection, bool fresh, const Hooks& hooks) {
    const auto now = SendLedger::Clock::now;
    // Places kept from the old contents would point into the wrong records. The set-aside ids and
    // the totals survive the change.
    if (!m_tail.Unchanged()) {
        m_tail.Forget();
        m_ledger.FileReplaced();
        m_asked = 0;
    }
    if (fresh) {
        m_asked = 0;
        m_ledger.Reached(IdentityOf(connection), now());
    } else {
        m_ledger.Tick(now());
    }
    m_done = false;
    while (true) {
        if (hooks.stopping && hooks.stopping()) {
            return false;
        }
        const check::ResultsPlace from = m_ledger.AskFrom();
        const check::ResultsChunk chunk = m_tail.Read(from);
        std::vector<std::string> ids;
        std::vector<std::string> times;
        ids.reserve(chunk.rows.size());
        times.reserve(chunk.rows.size());
        for (const RecordFields& fields : chunk.rows) {
            ids.push_back(Lower(Column(fields, check::RecordColumn::RecordId)));
            times.push_back(Column(fields, check::RecordColumn::Time));
        }
        const std::set<std::string> held =
            ids.empty() ? std::set<std::string>() : HeldRecordIds(connection, ids, times);
        m_counts.asked += ids.size();
        // A piece asked again lies before places already reached, so the maximum keeps this from
        // going back.
        m_asked = std::max(m_asked, chunk.to.records);
        m_counts.held += held.size();
        // Set-aside records are still asked about, which is how one stored since is noticed.
        // Erasing first reports an id that occurs twice in the piece only once.
        for (const std::string& id : ids) {
            if (m_setAside.contains(id) && held.contains(id)) {
                m_setAside.erase(id);
                if (hooks.heldAfterAll) {
                    hooks.heldAfterAll(id);
                }
            }
        }
        const std::vector<std::size_t> send = SendLedger::ToSend(ids, held, m_setAside);
        // With 1200 records to send and a batch of 500, the transactions take 500, 500 and 200.
        for (std::size_t first = 0; first < send.size(); first += m_batch) {
            if (hooks.stopping && hooks.stopping()) {
                return false;
            }
            std::vector<RecordFields> batch;
            std::vector<RecordDetail> details;
            for (std::size_t i = first; i < std::min(send.size(), first + m_batch); ++i) {
                const RecordFields& fields = chunk.rows[send[i]];
                batch.push_back(fields);
                details.push_back(hooks.detailOf ? hooks.detailOf(fields) : m_readBack.Of(fields));
            }
            const BatchResult result = SendBatch(connection, batch, details);
            // Committed: a crash before this line leaves them to be asked for again.
            m_counts.sent += batch.size();
            m_counts.inserted += result.inserted;
            for (const Refusal& refusal : result.refused) {
                ++m_counts.refused;
                if (!refusal.recordId.empty()) {
                    // The piece is confirmed despite the refusal, and ToSend skips this id when
                    // the piece is asked again.
                    m_setAside.insert(Lower(refusal.recordId));
                }
                if (hooks.refused) {
                    hooks.refused(refusal);
                }
            }
            if (hooks.committed) {
                hooks.committed(batch);
            }
            if (hooks.progress) {
                hooks.progress();
            }
        }
        // Reached only when every batch went through. After a stop or an exception the place stays
        // at `from`, so the next pass asks for the piece again and skips what the server already
        // holds.
        m_ledger.Confirmed(from, chunk.to, now());
        if (hooks.progress) {
            hooks.progress();
        }
        // A piece that moved no further also ends the pass; otherwise the loop would read the same
        // place forever.
        if (chunk.atEnd || chunk.to.position.offset == from.position.offset) {
            m_done = true;
            return true;
        }
    }
}

std::uint64_t FileSender::CountedEnd() {
    return std::max<std::uint64_t>(m_tail.RecordCount(), m_ledger.AskFrom().records);
}

std::uint64_t FileSender::ConfirmedOrAsked() const {
    return std::max({m_ledger.AskFrom().records, m_ledger.ConfirmedEver(), m_asked});
}

std::uint64_t FileSender::Unconfirmed() {
    const std::uint64_t end = CountedEnd();
    return end > m_ledger.AskFrom().records ? end - m_ledger.AskFrom().records : 0;
}

// Unlike Unconfirmed, this leaves out records that an earlier server confirmed. With an end of
// 1000, a place of 400 and 900 confirmed ever, Unconfirmed gives 600 and this gives 100.
std::uint64_t FileSender::NeverConfirmed() {
    const std::uint64_t end = CountedEnd();
    const std::uint64_t believed = std::max(m_ledger.AskFrom().records, m_ledger.ConfirmedEver());
    return end > believed ? end - believed : 0;
}

} // namespace rtu::database
