#include "database/connection.h"

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace rtu::database {

namespace {

using Kind = DatabaseError::Kind;

std::string Trimmed(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// The connection's timeout in seconds as libpq takes it (connect_timeout of the string, of the
// environment or ours); none for an endless wait (0 or none given).
std::optional<std::chrono::seconds> TimeoutOf(pg_conn* conn) {
    std::optional<std::chrono::seconds> timeout;
    PQconninfoOption* options = PQconninfo(conn);
    for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val != nullptr) {
            const int seconds = std::atoi(option->val);
            if (seconds > 0) {
                timeout = std::chrono::seconds(std::max(seconds, 2)); // libpq's least
            }
        }
    }
    PQconninfoFree(options);
    return timeout;
}

// Whether the socket became readable (or writable) within `ms`, or failed.
bool WaitForSocket(int fd, bool read, int ms) {
#ifdef _WIN32
    WSAPOLLFD socket{static_cast<SOCKET>(fd), static_cast<SHORT>(read ? POLLRDNORM : POLLWRNORM),
                     0};
    return WSAPoll(&socket, 1, ms) != 0;
#else
    pollfd socket{fd, static_cast<short>(read ? POLLIN : POLLOUT), 0};
    const int ready = ::poll(&socket, 1, ms);
    return ready > 0 || (ready < 0 && errno != EINTR);
#endif
}

// Drives a connection begun by PQconnectStartParams to its end, as PQconnectdbParams would, but
// looks at `cancel` between waits of at most a tenth of a second. Returns why it failed, or
// nothing once connected.
std::string Connect(pg_conn* conn, const std::atomic<bool>* cancel) {
    constexpr int kSliceMs = 100;
    if (PQstatus(conn) == CONNECTION_BAD) {
        return Trimmed(PQerrorMessage(conn));
    }
    const auto timeout = TimeoutOf(conn);
    const auto deadline =
        std::chrono::steady_clock::now() + timeout.value_or(std::chrono::seconds(0));
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            return Trimmed(PQerrorMessage(conn));
        }
        const int fd = PQsocket(conn);
        if (fd < 0) {
            return Trimmed(PQerrorMessage(conn));
        }
        while (true) {
            if (cancel != nullptr && cancel->load()) {
                return "the program is closing";
            }
            if (timeout && std::chrono::steady_clock::now() >= deadline) {
                return "timeout expired";
            }
            if (WaitForSocket(fd, state == PGRES_POLLING_READING, kSliceMs)) {
                break; // ready, or a fault PQconnectPoll will name
            }
        }
        state = PQconnectPoll(conn);
    }
    return {};
}

std::string Summary(const std::string& host, const char* database, const char* user) {
    auto shown = [](const char* value, const char* otherwise) {
        return value != nullptr && *value != '\0' ? std::string(value) : std::string(otherwise);
    };
    return "host " + shown(host.c_str(), "(local socket)") + ", database " +
           shown(database, "(default)") + ", user " + shown(user, "(default)");
}

// "a:5432,b:5433" of libpq's lists of hosts and ports (a single port for all, or none).
std::string HostsWithPorts(const char* hosts, const char* ports) {
    auto split = [](const char* list) {
        std::vector<std::string> items;
        if (list == nullptr || *list == '\0') {
            return items;
        }
        std::string item;
        for (const char* c = list;; ++c) {
            if (*c == ',' || *c == '\0') {
                items.push_back(item);
                item.clear();
                if (*c == '\0') {
                    break;
                }
            } else {
                item += *c;
            }
        }
        return items;
    };
    const std::vector<std::string> hostList = split(hosts);
    const std::vector<std::string> portList = split(ports);
    std::string text;
    for (std::size_t i = 0; i < hostList.size(); ++i) {
        text += (i > 0 ? "," : "") + hostList[i];
        const std::string& port =
            portList.size() == 1 ? portList[0] : (i < portList.size() ? portList[i] : "");
        if (!port.empty()) {
            text += ":" + port;
        }
    }
    if (hostList.empty() && portList.size() == 1 && !portList[0].empty()) {
        text = "(local socket):" + portList[0];
    }
    return text;
}

// Data refused for what it is (class 22: data exception, 23: integrity constraint). A fault
// of the server rather than of the record is a connection fault, to try again elsewhere or
// later: class 08 (connection), 57P01..03 (shutting down), 25006 (a read-only transaction: a
// standby, or a primary demoted since), 53 (out of disk or memory, too many connections), 58
// (the server's system), 40001 and 40P01 (serialisation, deadlock), 57014 (cancelled).
Kind KindOf(const char* sqlstate, bool connectionGood) {
    const std::string state = sqlstate != nullptr ? sqlstate : "";
    auto is = [&state](const char* prefix) { return state.rfind(prefix, 0) == 0; };
    if (!connectionGood || state.empty() || is("08") || is("57P") || is("25006") || is("53") ||
        is("58") || is("40001") || is("40P01") || is("57014")) {
        return Kind::Connection;
    }
    if (state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0) {
        return Kind::Content;
    }
    return Kind::Schema;
}

} // namespace

std::string ChosenConninfo(const std::string& given) {
    if (!given.empty()) {
        return given;
    }
    const char* environment = std::getenv("KTW5093_DATABASE");
    return environment != nullptr ? environment : "";
}

std::string ConninfoSummary(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        const std::string reason = Trimmed(error);
        PQfreemem(error);
        throw DatabaseError(Kind::Connection,
                            "the database connection string is not valid (" + reason + ")");
    }
    const char* host = nullptr;
    const char* port = nullptr;
    const char* database = nullptr;
    const char* user = nullptr;
    const char* service = nullptr;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        const std::string key = option->keyword;
        if (key == "host") {
            host = option->val;
        } else if (key == "port") {
            port = option->val;
        } else if (key == "dbname") {
            database = option->val;
        } else if (key == "user") {
            user = option->val;
        } else if (key == "service") {
            service = option->val;
        }
    }
    std::string summary = Summary(HostsWithPorts(host != nullptr ? host : std::getenv("PGHOST"),
                                                 port != nullptr ? port : std::getenv("PGPORT")),
                                  database != nullptr ? database : std::getenv("PGDATABASE"),
                                  user != nullptr ? user : std::getenv("PGUSER"));
    if (service != nullptr && *service != '\0') {
        summary = "service " + std::string(service) + " (" + summary + ")";
    }
    PQconninfoFree(options);
    return summary;
}

Connection::Connection(const std::string& conninfo, const std::atomic<bool>* cancel,
                       Session session) {
    // Read first: a string libpq cannot read says so without an attempt to connect.
    const std::string summary = ConninfoSummary(conninfo);
    // A line's program must not hang on a host that does not answer: 10 s unless the string,
    // which is read after it, or PGCONNECT_TIMEOUT says otherwise. The application name shows in
    // pg_stat_activity. The client encoding comes after the string and wins over it and over
    // PGCLIENTENCODING: every text this program sends is UTF-8, and the server would otherwise
    // refuse or garble a Chinese serial. A writer asks for the primary of the hosts named, unless
    // the string (or PGTARGETSESSIONATTRS) says otherwise.
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
    const char* attrs = std::getenv("PGTARGETSESSIONATTRS");
    const char* target =
        attrs != nullptr ? attrs : (session == Session::Write ? "read-write" : "any");
    // A connection kept between passes notices a host gone silent (a primary powered off)
    // within about a minute rather than at the system's TCP timeout of a quarter of an hour.
    const std::array<const char*, 10> keywords{"connect_timeout",      "application_name",
                                               "target_session_attrs", "keepalives_idle",
                                               "keepalives_interval",  "keepalives_count",
                                               "tcp_user_timeout",     "dbname",
                                               "client_encoding",      nullptr};
    const std::array<const char*, 10> values{timeout != nullptr ? timeout : "10",
                                             "ktw5093",
                                             target,
                                             "30",
                                             "10",
                                             "3",
                                             "60000",
                                             conninfo.c_str(),
                                             "UTF8",
                                             nullptr};
    // Connected step by step rather than by PQconnectdbParams, so that a program that is closing
    // (`cancel`) need not wait out the timeout of a host that does not answer.
    m_conn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (m_conn == nullptr) {
        throw DatabaseError(Kind::Connection, "cannot connect to the database (out of memory)");
    }
    const std::string reason = Connect(m_conn, cancel);
    if (!reason.empty()) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DatabaseError(Kind::Connection,
                            "cannot connect to the database (" + summary + "): " + reason);
    }
    // Quiet: a NOTICE would otherwise reach stderr of whatever program links this.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    m_cancel = PQgetCancel(m_conn);
}

void Connection::Cancel() {
    if (m_cancel != nullptr) {
        char error[256];
        PQcancel(m_cancel, error, sizeof error); // a failure leaves the statement to finish
    }
}

Connection::~Connection() {
    if (m_cancel != nullptr) {
        PQfreeCancel(m_cancel);
    }
    if (m_conn != nullptr) {
        PQfinish(m_conn);
    }
}

std::string Connection::HostAndPort() const {
    return HostsWithPorts(PQhost(m_conn), PQport(m_conn));
}

std::string Connection::Summary() const {
    return database::Summary(HostAndPort(), PQdb(m_conn), PQuser(m_conn));
}

bool Connection::Good() const {
    return PQstatus(m_conn) == CONNECTION_OK;
}

void Connection::ExecuteScript(const std::string& sql) {
    PGresult* result = PQexec(m_conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state =
            result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const Kind kind = KindOf(state, Good());
        const std::string reason = Trimmed(PQerrorMessage(m_conn));
        PQclear(result);
        throw DatabaseError(kind, reason);
    }
    PQclear(result);
}

Connection::Rows Connection::Execute(const std::string& sql,
                                     const std::vector<const std::string*>& parameters) {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::string* parameter : parameters) {
        values.push_back(parameter != nullptr ? parameter->c_str() : nullptr);
    }
    PGresult* result = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state =
            result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const Kind kind = KindOf(state, Good());
        std::string reason =
            Trimmed(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(m_conn));
        if (reason.empty()) {
            reason = Trimmed(PQerrorMessage(m_conn));
        }
        PQclear(result);
        throw DatabaseError(kind, reason);
    }
    Rows rows;
    const int count = PQntuples(result);
    const int fields = PQnfields(result);
    rows.values.resize(static_cast<std::size_t>(count));
    rows.nulls.resize(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        for (int f = 0; f < fields; ++f) {
            rows.values[static_cast<std::size_t>(r)].emplace_back(PQgetvalue(result, r, f));
            rows.nulls[static_cast<std::size_t>(r)].push_back(PQgetisnull(result, r, f) != 0);
        }
    }
    const char* affected = PQcmdTuples(result);
    rows.affected = affected != nullptr && *affected != '\0' ? std::atol(affected) : 0;
    PQclear(result);
    return rows;
}

} // namespace rtu::database
