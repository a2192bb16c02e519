#pragma once

#include "database/connection.h"

#include <string>
#include <string_view>
#include <vector>

namespace rtu::database {

// The schema's versions: each an SQL file of database/schema/ (NNN-name.sql), applied in order,
// each in a transaction, and noted in the table schema_version. Only the administration command
// creates or upgrades it; every other program refuses a schema it does not know.
struct SchemaStep {
    int version;
    std::string_view name;
    std::string_view sql;
};
const std::vector<SchemaStep>& SchemaSteps();
int KnownSchemaVersion();

// The database's schema version; 0 when it has none yet.
int SchemaVersionOf(Connection& connection);

// Throws DatabaseError (Schema) with what to do unless the schema is the one this program knows.
void RequireKnownSchema(Connection& connection);

// Applies the steps the database lacks, each in a transaction, one administrator at a time;
// returns how many. Throws DatabaseError (Schema) for a schema newer than this program's.
int UpgradeSchema(Connection& connection, const std::string& software);

} // namespace rtu::database
