#pragma once

#include "database/connection.h"
#include "database/sendledger.h"

#include <set>
#include <string>
#include <vector>

namespace rtu::database {

// Which of these records the database holds: the record_ids of `ids` (UUIDs, any case) that
// the table records has, in lower case. `times` holds each record's time as the results file
// gives it (one per id, or none): they bound the question, so that a table partitioned by time
// is asked of the partitions they fall in only. Asked a thousand at a time. Throws
// DatabaseError.
std::set<std::string> HeldRecordIds(Connection& connection, const std::vector<std::string>& ids,
                                    const std::vector<std::string>& times = {});

// The server reached: its system identifier, timeline (from the WAL it writes now) and the
// time it came up. Empty when the server does not say (a role that may not ask): such a server
// is taken for a new one at every connection. Throws DatabaseError for a lost connection.
ServerIdentity IdentityOf(Connection& connection);

} // namespace rtu::database
