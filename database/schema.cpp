/*
 * Compares the version noted in the database with the last step built into the program, and
 * applies the missing steps. UpgradeSchema works through the steps in order, each in a transaction
 * of its own, while RequireKnownSchema only checks and throws a message that says what to do. Both
 * read the version through SchemaVersionOf, where 0 stands for no schema.
 */
#include "database/schema.h"

namespace rtu::database {

namespace {

// Taken for the upgrade, so that two administrators cannot apply a step twice.
constexpr const char* kUpgradeLock = "SELECT pg_advisory_xact_lock(50935093)";

std::string Text(int version) {
    return std::to_string(version);
}

} // namespace

// Takes the last step as the newest, so the list must stay in ascending order.
int KnownSchemaVersion() {
    return SchemaSteps().empty() ? 0 : SchemaSteps().back().version;
}

int SchemaVersionOf(Connection& connection) {
    // to_regclass yields null for a missing table, where selecting from it would be an error and
    // abort the caller's open transaction.
    const auto exists = connection.Execute("SELECT to_regclass('schema_version') IS NOT NULL");
    if (exists.values.empty() || exists.values[0][0] != "t") {
        return 0;
    }
    const auto version = connection.Execute("SELECT coalesce(max(version), 0) FROM schema_version");
    return std::stoi(version.values.at(0).at(0));
}

void RequireKnownSchema(Connection& connection) {
    const int version = SchemaVersionOf(connection);
    const int known = KnownSchemaVersion();
    if (version == known) {
        return;
    }
    const std::string where = " (" + connection.Summary() + ")";
    // Must come before the last throw: 0 is also below the known version, but needs creating, not
    // upgrading.
    if (version == 0) {
        throw DatabaseError(DatabaseError::Kind::Schema,
                            "the database has no schema of this program" + where +
                                "; an administrator creates it with 'ktw5093-db init'");
    }
    if (version > known) {
        throw DatabaseError(DatabaseError::Kind::Schema,
                            "the database schema is version " + Text(version) +
                                ", newer than this program knows (" + Text(known) + ")" + where +
                                "; update this program");
    }
    throw DatabaseError(DatabaseError::Kind::Schema,
                        "the database schema is version " + Text(version) +
                            ", older than this program's (" + Text(known) + ")" + where +
                            "; an administrator upgrades it with 'ktw5093-db upgrade'");
}

// With a database at version 1 and steps 1 to 3, step 1 is rolled back and skipped, 2 and 3 are
// applied, and 2 is returned. If step 3 fails, step 2 stays committed and a later run resumes at
// 3.
int UpgradeSchema(Connection& connection, const std::string& software) {
    int applied = 0;
    for (const SchemaStep& step : SchemaSteps()) {
        connection.Execute("BEGIN");
        try {
            // The lock lasts until this transaction ends, so it is taken anew for each step. The
            // version is read after it, so a step that another administrator committed during the
            // wait is seen and skipped.
            connection.Execute(kUpgradeLock);
            connection.Execute("CREATE TABLE IF NOT EXISTS schema_version ("
                               "version integer PRIMARY KEY, name text NOT NULL, "
                               "applied_at timestamptz NOT NULL DEFAULT now(), "
                               "software text NOT NULL)");
            const int version = SchemaVersionOf(connection);
            if (version > KnownSchemaVersion()) {
                RequireKnownSchema(connection); // throws: newer
            }
            if (version >= step.version) {
                connection.Execute("ROLLBACK");
                continue;
            }
            // The script and its version row commit together, so a step must not contain a COMMIT
            // of its own.
            connection.ExecuteScript(std::string(step.sql));
            const std::string number = Text(step.version);
            const std::string name(step.name);
            connection.Execute(
                "INSERT INTO schema_version (version, name, software) VALUES ($1, $2, $3)",
                {&number, &name, &software});
            connection.Execute("COMMIT");
            ++applied;
        } catch (...) {
            if (connection.Good()) {
                try {
                    connection.Execute("ROLLBACK");
                } catch (const DatabaseError&) {
                    // the fault that brought us here is the one to report
                }
            }
            throw;
        }
    }
    if (applied == 0) {
        RequireKnownSchema(connection); // a newer schema is refused also with nothing to do
    }
    return applied;
}

} // namespace rtu::database
