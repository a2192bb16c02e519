/*
 * Fetches the judged records for the statistics from the line database: the selection is copied
 * field by field into a filter, a reading session runs it, and a DatabaseError becomes the
 * returned text.
 */
#include "statsdatabase.h"

#include "database/connection.h"
#include "database/statsrecords.h"

std::string ReadDatabaseRecords(const std::string& conninfo, const rtu::stats::Selection& selection,
                                std::vector<rtu::check::ResultRecord>& records,
                                std::string& source) {
    rtu::database::StatsFilter filter;
    filter.since = selection.since;
    filter.station = selection.station;
    filter.socket = selection.socket;
    filter.planSha256 = selection.planSha256;
    filter.last = selection.lastModules;
    try {
        rtu::database::Connection connection(conninfo, nullptr, rtu::database::Session::Read);
        // Set before the read, so `source` names the database even when the read fails.
        source = "the database (" + connection.Summary() + ")";
        records = rtu::database::ReadStatsRecords(connection, filter);
        return {};
    } catch (const rtu::database::DatabaseError& error) {
        return std::string("the database: ") + error.what();
    }
}
