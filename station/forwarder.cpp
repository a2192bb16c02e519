#include "station/forwarder.h"

#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/resultsfile.h"
#include "check/utf8path.h"
#include "database/connection.h"
#include "database/filesender.h"
#include "database/schema.h"
#include "database/upload.h"
#include "station/forwardertext.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace rtu::station {

namespace {

using database::Connection;
using database::DatabaseError;
using database::RecordFields;

const std::string& IdOf(const RecordFields& fields) {
    return fields.at(static_cast<std::size_t>(check::RecordColumn::RecordId));
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void SetAside(const std::string& path, const database::Refusal& refused) {
    std::ofstream out(check::PathFromUtf8(path), std::ios::binary | std::ios::app);
    const std::string reason = check::RecordText(refused.reason);
    out << check::CsvLine({refused.recordId, reason}) << std::flush;
}

} // namespace

Forwarder::Forwarder(std::string resultsPath, std::string conninfo)
    : m_resultsPath(std::move(resultsPath)), m_conninfo(std::move(conninfo)),
      m_sender(std::make_unique<database::FileSender>(m_resultsPath)) {
    try {
        m_status.database = database::ConninfoSummary(m_conninfo);
    } catch (const DatabaseError& error) {
        m_status.reason = error.what();
        m_status.fault = Fault::Unreachable;
    }
    m_thread = std::thread([this] { Run(); });
}

Forwarder::~Forwarder() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_connection) {
            m_connection->Cancel(); // a statement waiting (for a synchronous standby) ends now
        }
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
        const auto wait = sent ? std::chrono::seconds(kIdleLook) : pause;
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

// The records set aside by an earlier run stay aside, with their reasons.
void Forwarder::LoadSetAside() {
    std::ifstream in(check::PathFromUtf8(RefusedPath(m_resultsPath)), std::ios::binary);
    std::string line;
    std::vector<std::string> fields;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        check::SplitRecordFields(line, 2, fields);
        if (!fields.empty() && check::IsRecordId(fields[0])) {
            m_sender->SetAside(fields[0]);
            m_setAsideReasons[Lower(fields[0])] = fields.size() > 1 ? fields[1] : std::string();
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

// The status from where the sender stands: what the server has not confirmed, split into the
// records kept (or found missing) since the start and those of the file from before it that no
// server has been asked about.
void Forwarder::Publish(std::string reason, Fault fault) {
    const std::uint64_t unconfirmed = m_sender->Unconfirmed();
    const std::uint64_t never = m_sender->NeverConfirmed();
    // Of the records no server confirmed, those from before the start that were not asked
    // about are not known to be missing (they may have been sent before a restart).
    const std::uint64_t known = m_sender->ConfirmedOrAsked();
    const std::uint64_t unchecked =
        std::min(never, m_firstCount > known ? m_firstCount - known : std::uint64_t{0});
    const std::uint64_t totals = m_sender->Totals().sent;
    const std::lock_guard lock(m_mutex);
    m_status.unchecked = static_cast<std::size_t>(unchecked);
    m_status.pending = static_cast<std::size_t>(never - unchecked);
    m_status.synced =
        unconfirmed == 0 && reason.empty() && m_kept == m_keptAtPass && m_sender->Done();
    m_status.reason = std::move(reason);
    m_status.fault = fault;
    m_status.setAside = m_sender->SetAsideIds().size();
    m_status.sent = totals;
    m_status.sentLastPass = totals - m_sentAtPass;
    if (m_status.setAside == 0) {
        m_status.setAsideReason.clear();
    }
}

bool Forwarder::Pass() {
    {
        const std::lock_guard lock(m_mutex);
        m_keptAtPass = m_kept;
    }
    m_sentAtPass = m_sender->Totals().sent;
    if (!m_loadedSetAside) {
        LoadSetAside();
        m_loadedSetAside = true;
        if (!m_setAsideReasons.empty()) {
            const std::lock_guard lock(m_mutex);
            m_status.setAsideReason = std::prev(m_setAsideReasons.end())->second;
        }
    }
    if (!m_counted) {
        // The records the file had when the station started: those kept since are known not
        // to be in the database.
        const std::uint64_t now = m_sender->Unconfirmed();
        const std::lock_guard lock(m_mutex);
        m_firstCount = now > m_kept ? now - m_kept : 0;
        m_counted = true;
    }
    database::FileSender::Hooks hooks;
    hooks.detailOf = [this](const RecordFields& fields) { return DetailOf(fields); };
    hooks.stopping = [this] {
        const std::lock_guard lock(m_mutex);
        return m_stop;
    };
    hooks.refused = [this](const database::Refusal& refused) {
        SetAside(RefusedPath(m_resultsPath), refused);
        m_setAsideReasons[Lower(refused.recordId)] = refused.reason;
        const std::lock_guard lock(m_mutex);
        m_status.setAsideReason = refused.reason;
    };
    hooks.heldAfterAll = [this](const std::string& id) { m_setAsideReasons.erase(id); };
    hooks.committed = [this](const std::vector<RecordFields>& batch) { Forget(batch); };
    hooks.progress = [this] { Publish({}, Fault::None); };
    try {
        bool fresh = false;
        if (!m_connection) {
            auto connection = std::make_unique<Connection>(m_conninfo, &m_closing);
            database::RequireKnownSchema(*connection);
            const std::string summary = connection->Summary();
            const std::lock_guard lock(m_mutex);
            m_connection = std::move(connection);
            m_status.database = summary;
            fresh = true;
        }
        const bool done = m_sender->Pass(*m_connection, fresh, hooks);
        m_reached = true;
        Publish({}, Fault::None);
        {
            const std::lock_guard lock(m_mutex);
            ++m_status.passes;
        }
        return done;
    } catch (const DatabaseError& error) {
        {
            const std::lock_guard lock(m_mutex);
            m_connection.reset(); // the next try connects again, to whichever server writes now
        }
        Publish(error.what(), FaultOf(error.What(), error.what()));
    } catch (const check::ResultsFileError& error) {
        Publish(m_resultsPath + ":" + std::to_string(error.Line()) + ": " + error.Reason(),
                Fault::ResultsFile);
    }
    const std::lock_guard lock(m_mutex);
    ++m_status.passes;
    return false;
}

} // namespace rtu::station
