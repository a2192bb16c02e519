/*
 * Asks a PostgreSQL server, over a connection the caller has opened, which record ids it already
 * holds and which running server it is. The ids go out in slices as one array parameter, narrowed
 * by a range of times when each record of the slice has a readable one. When a time is missing or
 * the role may not read that column, the same slice is asked by its ids alone. Nothing is kept
 * from one call to the next.
 */
#include "database/serverstate.h"

#include "check/resultsfile.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

namespace rtu::database {

namespace {

constexpr std::size_t kAskedAtOnce = 1000;

// The whole second a record's time begins with ("2026-12-15T10:30:05", whatever follows).
std::optional<std::chrono::sys_seconds> SecondOf(const std::string& time) {
    // Nineteen characters is the length of "2026-12-15T10:30:05"; a shorter text holds no whole
    // second.
    if (time.size() < 19) {
        return std::nullopt;
    }
    // The rest is cut off and "Z" put in its place, so "2026-12-15T10:30:05.250Z" is read as
    // 10:30:05 UTC.
    const auto parsed = check::RecordTimeFromText(time.substr(0, 19) + "Z");
    if (!parsed) {
        return std::nullopt;
    }
    return std::chrono::floor<std::chrono::seconds>(*parsed);
}

std::string TimeText(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string Lower(std::string text) {
    // tolower is defined only for unsigned char values and EOF, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::set<std::string> HeldRecordIds(Connection& connection, const std::vector<std::string>& ids,
                                    const std::vector<std::string>& times) {
    // With no ids the loop below never runs: the set stays empty and the server is not asked.
    std::set<std::string> held;
    bool timeReadable = true;
    for (std::size_t from = 0; from < ids.size(); from += kAskedAtOnce) {
        const std::size_t to = std::min(ids.size(), from + kAskedAtOnce);
        std::string array = "{";
        std::optional<std::chrono::sys_seconds> earliest;
        std::optional<std::chrono::sys_seconds> latest;
        // Without one time per id, times[i] could run past the end. One unreadable time also ends
        // the bounding, for this slice only, since that record might lie outside the range.
        bool bounded = times.size() == ids.size();
        for (std::size_t i = from; i < to; ++i) {
            array += (i > from ? "," : "") + ids[i]; // UUIDs: checked by the results reader
            if (bounded) {
                const auto second = SecondOf(times[i]);
                bounded = second.has_value();
                if (bounded) {
                    earliest = earliest ? std::min(*earliest, *second) : *second;
                    latest = latest ? std::max(*latest, *second) : *second;
                }
            }
        }
        array += "}";
        Connection::Rows rows;
        if (bounded && earliest && timeReadable) {
            const std::string low = TimeText(*earliest);
            // The bounds are whole seconds but a stored time may have a fraction. With
            // 10:30:05.250 as the latest, the range ends before 10:30:06 and still takes it in.
            const std::string high = TimeText(*latest + std::chrono::seconds(1));
            try {
                rows = connection.Execute("SELECT record_id FROM records WHERE record_id = "
                                          "ANY($1::uuid[]) AND time >= $2::timestamptz AND "
                                          "time < $3::timestamptz",
                                          {&array, &low, &high});
            } catch (const DatabaseError& error) {
                // A station's role granted the record_id alone (before the time was asked
                // too): asked by the ids only.
                if (error.What() != DatabaseError::Kind::Schema ||
                    std::string(error.what()).find("permission denied") == std::string::npos) {
                    throw;
                }
                // Set outside the loop, so later slices go straight to the ids; this slice is
                // asked again just below.
                timeReadable = false;
            }
        }
        if (!bounded || !earliest || !timeReadable) {
            rows = connection.Execute(
                "SELECT record_id FROM records WHERE record_id = ANY($1::uuid[])", {&array});
        }
        for (const auto& row : rows.values) {
            // Ids come back in lower case whatever the case of the question, so a caller must look
            // them up in lower case.
            held.insert(Lower(row.at(0)));
        }
    }
    return held;
}

ServerIdentity IdentityOf(Connection& connection) {
    try {
        // The first eight digits of a WAL file name are the timeline. A server in recovery refuses
        // pg_current_wal_lsn(), so the whole query fails there.
        const auto rows =
            connection.Execute("SELECT (SELECT system_identifier::text FROM pg_control_system()), "
                               "substr(pg_walfile_name(pg_current_wal_lsn()), 1, 8), "
                               "pg_postmaster_start_time()::text");
        const auto& row = rows.values.at(0);
        return {row.at(0), row.at(1), row.at(2)};
    } catch (const DatabaseError& error) {
        // Only a lost connection is passed on; any other database error gives the empty identity.
        if (error.What() == DatabaseError::Kind::Connection) {
            throw;
        }
        return {}; // not told: a new server at every connection
    }
}

} // namespace rtu::database
