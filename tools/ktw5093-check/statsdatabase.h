#pragma once

#include "check/resultsfile.h"
#include "stats/selection.h"

#include <string>
#include <vector>

// `ktw5093-check stats --database CONNINFO`: the judged records the selection keeps, read from the
// line database into `records` (oldest first). Returns what went wrong (the server unreachable,
// the login refused, no records table), or nothing; `source` gets the connection's host,
// database and user, never its password.
std::string ReadDatabaseRecords(const std::string& conninfo, const rtu::stats::Selection& selection,
                                std::vector<rtu::check::ResultRecord>& records,
                                std::string& source);
