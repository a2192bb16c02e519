#include "station/forwarder.h"

#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/resultsfile.h"
#include "check/resultsupgrade.h"
#include "check/utf8path.h"
#include "database/connection.h"
#include "database/schema.h"
#include "database/upload.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace rtu::station {

namespace {

using database::Connection;
using database::DatabaseError;
using database::RecordFields;

const std::string& IdOf(const RecordFields& fields) {
    return fields.at(static_cast<std::size_t>(check::RecordColumn::RecordId));
}

std::string FileText(const std::string& path) {
    std::ifstream in(check::PathFromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The records of `ids` that the database has, asked a thousand at a time.
std::set<std::string> Present(Connection& connection, const std::vector<std::string>& ids) {
    std::set<std::string> there;
    constexpr std::size_t kAsked = 1000;
    for (std::size_t from = 0; from < ids.size(); from += kAsked) {
        std::string array = "{";
        for (std::size_t i = from; i < std::min(ids.size(), from + kAsked); ++i) {
            array += (i > from ? "," : "") + ids[i]; // UUIDs: checked by the reader
        }
        array += "}";
        const auto rows = connection.Execute(
            "SELECT record_id FROM records WHERE record_id = ANY($1::uuid[])", {&array});
        for (const auto& row : rows.values) {
            there.insert(row.at(0));
        }
    }
    return there;
}

void SetAside(const std::string& path, const database::Refusal& refused) {
    std::ofstream out(check::PathFromUtf8(path), std::ios::binary | std::ios::app);
    const std::string reason = check::RecordText(refused.reason);
    out << check::CsvLine({refused.recordId, reason}) << std::flush;
}

} // namespace

Forwarder::Forwarder(std::string resultsPath, std::string conninfo)
    : m_resultsPath(std::move(resultsPath)), m_conninfo(std::move(conninfo)) {
    try {
        m_status.database = database::ConninfoSummary(m_conninfo);
    } catch (const DatabaseError& error) {
        m_status.reason = error.what();
    }
    m_thread = std::thread([this] { Run(); });
}

Forwarder::~Forwarder() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_closing = true; // a connect in progress ends now, not at its timeout
    m_wake.notify_all();
    m_thread.join();
}

std::string Forwarder::RefusedPath(const std::string& resultsPath) {
    return resultsPath + ".refused";
}

void Forwarder::Wake() {
    {
        const std::lock_guard lock(m_mutex);
        Kept();
    }
    m_wake.notify_all();
}

// Under m_mutex: a record was kept that is not in the database yet, so the status is not
// "synced" until a pass that began after it has sent it.
void Forwarder::Kept() {
    ++m_kept;
    m_status.synced = false;
    ++m_status.pending;
    m_woken = true;
}

void Forwarder::Wake(const std::string& recordId, database::RecordDetail detail) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_fresh.size() >= kMostDetailsKept && !m_freshOrder.empty()) {
            m_fresh.erase(m_freshOrder.front());
            m_freshOrder.erase(m_freshOrder.begin());
        }
        if (m_fresh.insert_or_assign(recordId, std::move(detail)).second) {
            m_freshOrder.push_back(recordId);
        }
        Kept();
    }
    m_wake.notify_all();
}

Forwarder::Status Forwarder::Current() const {
    const std::lock_guard lock(m_mutex);
    return m_status;
}

void Forwarder::Run() {
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, kStartPause, [this] { return m_stop || m_woken; });
        m_woken = false;
        if (m_stop) {
            return;
        }
    }
    auto pause = kFirstPause;
    while (true) {
        const bool sent = Pass();
        std::unique_lock lock(m_mutex);
        if (m_stop) {
            return;
        }
        // After a good pass the file is looked at again when a record is kept (or every
        // minute); after a fault, at the end of a pause that doubles each time.
        const auto wait = sent ? kLongestPause : pause;
        pause = sent ? kFirstPause : std::min(pause * 2, kLongestPause);
        m_status.retryIn = sent ? std::chrono::seconds(0) : wait;
        const auto until = std::chrono::steady_clock::now() + wait;
        // A record kept ends the wait after a good pass, not a fault's pause: the server is no
        // nearer for it, and a try per record would run the pause up to its longest at once.
        while (!m_stop && (!sent || !m_woken) && std::chrono::steady_clock::now() < until) {
            m_wake.wait_until(lock, until);
            if (!sent) {
                const auto left = std::chrono::ceil<std::chrono::seconds>(
                    until - std::chrono::steady_clock::now());
                m_status.retryIn = std::max(std::chrono::seconds(0), left);
            }
        }
        if (m_stop) {
            return;
        }
        m_woken = false; // the next pass reads whatever was kept meanwhile
    }
}

// The records set aside by an earlier run stay aside.
void Forwarder::LoadSetAside() {
    std::ifstream in(check::PathFromUtf8(RefusedPath(m_resultsPath)), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::string id = line.substr(0, line.find(','));
        if (check::IsRecordId(id)) {
            m_refused.insert(id);
        }
    }
}

database::RecordDetail Forwarder::DetailOf(const RecordFields& fields) {
    std::optional<database::RecordDetail> fresh;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto kept = m_fresh.find(IdOf(fields)); kept != m_fresh.end()) {
            fresh = kept->second;
        }
    }
    if (!fresh) {
        return m_readBack.Of(fields);
    }
    fresh->plan = m_readBack.PlanOf(fields); // read here, off the window's thread
    return *fresh;
}

void Forwarder::Forget(const std::vector<RecordFields>& records) {
    const std::lock_guard lock(m_mutex);
    for (const RecordFields& fields : records) {
        if (m_fresh.erase(IdOf(fields)) > 0) {
            std::erase(m_freshOrder, IdOf(fields));
        }
    }
}

bool Forwarder::Pass() {
    std::uint64_t keptBefore = 0;
    {
        const std::lock_guard lock(m_mutex);
        keptBefore = m_kept;
    }
    if (!m_loadedSetAside) {
        LoadSetAside();
        m_loadedSetAside = true;
    }
    std::vector<RecordFields> rows;
    try {
        rows = check::ResultsRows(FileText(m_resultsPath));
    } catch (const check::ResultsFileError& error) {
        const std::lock_guard lock(m_mutex);
        m_status.reason =
            m_resultsPath + ":" + std::to_string(error.Line()) + ": " + error.Reason();
        return false;
    }
    std::vector<RecordFields> missing;
    for (RecordFields& fields : rows) {
        if (!m_there.contains(IdOf(fields)) && !m_refused.contains(IdOf(fields))) {
            missing.push_back(std::move(fields));
        }
    }
    auto publish = [this, keptBefore](std::size_t pending, std::string reason) {
        const std::lock_guard lock(m_mutex);
        // Records kept while this pass ran are not in what it read.
        m_status.pending = pending + (m_kept - keptBefore);
        m_status.synced = m_status.pending == 0 && reason.empty();
        m_status.reason = std::move(reason);
        m_status.setAside = m_refused.size();
    };
    // Until the database has been reached once, it is asked also with nothing to send: a wrong
    // password or an unknown schema is said at the start, not at the first record.
    if (missing.empty() && m_reached) {
        publish(0, {});
        return true;
    }
    try {
        Connection connection(m_conninfo, &m_closing);
        database::RequireKnownSchema(connection);
        m_reached = true;
        {
            std::vector<std::string> ids;
            for (const RecordFields& fields : missing) {
                ids.push_back(IdOf(fields));
            }
            const std::set<std::string> there = Present(connection, ids);
            m_there.insert(there.begin(), there.end());
            std::vector<RecordFields> found;
            std::erase_if(missing, [&there, &found](const RecordFields& f) {
                if (there.contains(IdOf(f))) {
                    found.push_back(f);
                    return true;
                }
                return false;
            });
            Forget(found);
        }
        std::size_t pending = missing.size();
        publish(pending, {});
        for (std::size_t from = 0; from < missing.size(); from += kBatch) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_stop) {
                    return false;
                }
            }
            const std::size_t to = std::min(missing.size(), from + kBatch);
            const std::vector<RecordFields> batch(
                missing.begin() + static_cast<std::ptrdiff_t>(from),
                missing.begin() + static_cast<std::ptrdiff_t>(to));
            std::vector<database::RecordDetail> details;
            for (const RecordFields& fields : batch) {
                details.push_back(DetailOf(fields));
            }
            const database::BatchResult sent = database::SendBatch(connection, batch, details);
            // Committed: only now are they counted as there. A crash before this line leaves
            // them to be asked for again, and found, at the next start.
            for (const database::Refusal& refused : sent.refused) {
                m_refused.insert(refused.recordId);
                SetAside(RefusedPath(m_resultsPath), refused);
                const std::lock_guard lock(m_mutex);
                m_status.setAsideReason = refused.reason;
            }
            for (const RecordFields& fields : batch) {
                if (!m_refused.contains(IdOf(fields))) {
                    m_there.insert(IdOf(fields));
                }
            }
            pending -= batch.size();
            Forget(batch);
            publish(pending, {});
        }
        return true;
    } catch (const DatabaseError& error) {
        std::size_t pending = 0;
        for (const RecordFields& fields : missing) {
            pending += m_there.contains(IdOf(fields)) ? 0 : 1;
        }
        publish(pending, error.what());
        return false;
    }
}

} // namespace rtu::station
