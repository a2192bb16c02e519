#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace rtu::database {

// A fault of the database, by what the caller can do about it.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        Connection, // unreachable, refused, lost, login failed: try again later
        Schema,     // no schema, or one this program does not know: an administrator's work
        Content,    // the server refused a record for what is in it: set it aside
    };
    DatabaseError(Kind kind, const std::string& reason)
        : std::runtime_error(reason), m_kind(kind) {}
    Kind What() const { return m_kind; }

private:
    Kind m_kind;
};

// The connection string to use: `given` (--database) when not empty, else KTW5093_DATABASE,
// else empty, which lets libpq take its own environment (PGHOST, PGSERVICE, ...).
std::string ChosenConninfo(const std::string& given);

// "host H, database D, user U" of a connection string (a key=value string or a URI) without
// connecting, the password left out: what a program may show of it. Throws DatabaseError
// (Connection) when libpq cannot read it, with libpq's reason (which never quotes a password).
std::string ConninfoSummary(const std::string& conninfo);

// What a connection is for. A writer reaches the primary of the hosts a string names
// (target_session_attrs=read-write unless the string says otherwise), so that a string naming a
// primary and its standby follows a failover; a reader takes any of them.
enum class Session { Write, Read };

// One libpq connection, used from one thread at a time.
class Connection {
public:
    // Connects; throws DatabaseError (Connection) with the reason and the host, database and
    // user, never the password. A `cancel` that turns true ends a connect in progress at once
    // (a program closing does not wait out the timeout of a host that does not answer).
    explicit Connection(const std::string& conninfo, const std::atomic<bool>* cancel = nullptr,
                        Session session = Session::Write);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // "host H:P, database D, user U" of this connection: the one host of the string's list it
    // reached, with its port.
    std::string Summary() const;
    // "H:P", the host and port reached.
    std::string HostAndPort() const;

    // Runs `sql` with text parameters (an empty optional is NULL); returns the rows as text (a
    // NULL as an empty optional). Throws DatabaseError: Content for a refusal of the data
    // (SQLSTATE classes 22 and 23), Connection for a lost connection or a server that cannot
    // take it now (a standby: read-only; shutting down, out of resources), Schema for others
    // (undefined table, permissions).
    struct Rows {
        std::vector<std::vector<std::string>> values; // NULL as empty text
        std::vector<std::vector<bool>> nulls;
        long affected = 0;
    };
    Rows Execute(const std::string& sql, const std::vector<const std::string*>& parameters = {});

    // Runs `sql`, which may hold several statements and no parameters (a schema step). Throws
    // DatabaseError as Execute does.
    void ExecuteScript(const std::string& sql);

    // Whether the connection is still good (after a fault).
    bool Good() const;

    // Asks the server to end the statement running now (a COMMIT waiting for a synchronous
    // standby that is away, say); it then fails as cancelled. Safe from another thread.
    void Cancel();

private:
    pg_conn* m_conn = nullptr;
    pg_cancel* m_cancel = nullptr;
};

} // namespace rtu::database
