#include "database/partitions.h"

#include "database/schema.h"

#include <chrono>

namespace rtu::database {

namespace {

void RollBack(Connection& connection) {
    if (connection.Good()) {
        try {
            connection.Execute("ROLLBACK");
        } catch (const DatabaseError&) {
            // the fault that brought us here is the one to report
        }
    }
}

// Runs `work` in a transaction: committed when it returns, rolled back when it throws.
template <typename Work> auto InTransaction(Connection& connection, Work work) {
    connection.Execute("BEGIN");
    try {
        auto result = work();
        connection.Execute("COMMIT");
        return result;
    } catch (...) {
        RollBack(connection);
        throw;
    }
}

// A name as SQL quotes it: a partition made by hand may have any.
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Whether `text` is YYYY-MM-DD and a day of the calendar.
bool IsDate(const std::string& text, unsigned& day) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) {
            return false;
        }
    }
    using namespace std::chrono;
    const year_month_day date{
        year{std::stoi(text.substr(0, 4))},
        month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
        std::chrono::day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
    day = static_cast<unsigned>(date.day());
    return date.ok();
}

// The partitions of `parent` ($1) against the boundary ($2): name, whether it is the DEFAULT
// one, whether it ends by the boundary, whether the boundary cuts into it (or its bounds are no
// range of times: one made by hand), its first month, and its bounds as the server says them.
constexpr const char* kPartitions =
    "SELECT c.relname, pg_get_expr(c.relpartbound, c.oid) = 'DEFAULT', "
    "       b[1] IS NOT NULL AND b[2]::timestamptz <= $2::timestamptz, "
    "       b[1] IS NULL OR (b[1]::timestamptz < $2::timestamptz "
    "                        AND b[2]::timestamptz > $2::timestamptz), "
    "       coalesce(to_char(b[1]::timestamptz AT TIME ZONE 'UTC', 'YYYY-MM'), ''), "
    "       pg_get_expr(c.relpartbound, c.oid) "
    "FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
    "CROSS JOIN LATERAL (SELECT regexp_match(pg_get_expr(c.relpartbound, c.oid), "
    "    'FROM \\(''([^'']+)''\\) TO \\(''([^'']+)''\\)') AS b) AS bounds "
    "WHERE i.inhparent = $1::regclass ORDER BY 5";

PrunePlan Plan(Connection& connection, const std::string& before) {
    PrunePlan plan;
    plan.before = before;
    unsigned day = 0;
    if (!IsDate(before, day)) {
        plan.refusal = "'" + before + "' is not a date as 2026-07-01";
        return plan;
    }
    if (day != 1) {
        plan.refusal = before +
                       " is not the first day of a month: whole months are dropped, "
                       "those before " +
                       before.substr(0, 8) + "01 with --before " + before.substr(0, 8) + "01";
        return plan;
    }
    RequireKnownSchema(connection);
    const std::string boundary = before + " 00:00:00+00";
    for (const std::string parent : {"steps", "records"}) {
        const auto rows = connection.Execute(kPartitions, {&parent, &boundary});
        for (const auto& row : rows.values) {
            const std::string& name = row[0];
            if (name == parent + "_pruned") {
                continue; // the time of the months dropped before, made anew below
            }
            if (row[1] == "t") {
                const auto waiting = connection.Execute("SELECT count(*) FROM " + Quoted(name) +
                                                            " WHERE time < $1::timestamptz",
                                                        {&boundary});
                if (waiting.values.at(0).at(0) != "0") {
                    plan.refusal = waiting.values[0][0] + " rows of " + parent + " before " +
                                   before +
                                   " wait in the DEFAULT partition; 'ktw5093-db maintain' moves "
                                   "them into their months first";
                    return plan;
                }
                continue;
            }
            if (row[3] == "t") {
                plan.refusal = before + " cuts into the partition " + name + " (" + row[5] +
                               "): nothing is dropped";
                return plan;
            }
            if (row[2] != "t") {
                continue;
            }
            plan.tables.push_back(name);
            plan.stepTables += parent == "steps" ? 1 : 0;
            const long count = std::stol(
                connection.Execute("SELECT count(*) FROM " + Quoted(name)).values.at(0).at(0));
            if (parent == "records") {
                plan.months.push_back(row[4]);
                plan.records += count;
            } else {
                plan.steps += count;
            }
        }
    }
    return plan;
}

} // namespace

std::vector<MonthMade> MaintainMonths(Connection& connection, int monthsAhead) {
    RequireKnownSchema(connection);
    const std::string ahead = std::to_string(monthsAhead);
    return InTransaction(connection, [&] {
        const auto rows =
            connection.Execute("SELECT to_char(month, 'YYYY-MM'), records_moved, steps_moved "
                               "FROM ktw5093_maintain($1::integer)",
                               {&ahead});
        std::vector<MonthMade> made;
        for (const auto& row : rows.values) {
            made.push_back({row[0], std::stol(row[1]), std::stol(row[2])});
        }
        return made;
    });
}

PrunePlan PlanPrune(Connection& connection, const std::string& before) {
    return Plan(connection, before);
}

PrunePlan PruneMonths(Connection& connection, const std::string& before) {
    return InTransaction(connection, [&] {
        // Inserts wait (they do not fail) while the months are counted and dropped, so that the
        // count said is what went.
        connection.Execute("LOCK TABLE records, steps IN SHARE MODE");
        const PrunePlan plan = Plan(connection, before);
        if (!plan.refusal.empty()) {
            throw DatabaseError(DatabaseError::Kind::Schema, plan.refusal);
        }
        for (const std::string& table : plan.tables) {
            const bool step =
                static_cast<std::size_t>(&table - plan.tables.data()) < plan.stepTables;
            const std::string parent = step ? "steps" : "records";
            connection.Execute("ALTER TABLE " + parent + " DETACH PARTITION " + Quoted(table));
            connection.Execute("DROP TABLE " + Quoted(table));
        }
        // The time before the boundary taken by a partition that leaves out what is sent to it,
        // so that a results file sent again does not fill the dropped months anew.
        const std::string boundary = before + " 00:00:00+00";
        for (const std::string parent : {"steps", "records"}) {
            const std::string pruned = parent + "_pruned";
            const auto reaches =
                connection.Execute("SELECT pg_get_expr(c.relpartbound, c.oid) FROM pg_class c "
                                   "WHERE c.oid = to_regclass($1)",
                                   {&pruned});
            if (!reaches.values.empty()) {
                const auto later = connection.Execute(
                    "SELECT (regexp_match($1, 'TO \\(''([^'']+)''\\)'))[1]::timestamptz >= "
                    "$2::timestamptz",
                    {&reaches.values[0][0], &boundary});
                if (later.values.at(0).at(0) == "t") {
                    continue; // an earlier prune reached further
                }
                connection.Execute("ALTER TABLE " + parent + " DETACH PARTITION " + pruned);
                connection.Execute("DROP TABLE " + pruned);
            }
            connection.Execute("CREATE TABLE " + pruned + " PARTITION OF " + parent +
                               " FOR VALUES FROM (MINVALUE) TO ('" + boundary + "')");
            connection.Execute("CREATE TRIGGER " + pruned + "_left_out BEFORE INSERT ON " + pruned +
                               " FOR EACH ROW EXECUTE FUNCTION ktw5093_pruned_row()");
        }
        return plan;
    });
}

} // namespace rtu::database
