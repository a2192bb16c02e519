#pragma once

#include <string>
#include <string_view>

namespace rtu::check {

// A record's identity (the record_id column): what makes sending a record twice harmless, as the
// database keeps one row per record_id.

// A random UUID (version 4) as 36 lower-case characters, from libgcrypt's random generator:
// made once for each record when the record is made.
std::string NewRecordId();

// The UUID (version 5, SHA-1 of a fixed name space and `row`) of a record written before records
// carried their own: the same row always gets the same one, so an old file sent twice is stored
// once. `row` is the record's line without its line end; `repeat` counts the same line earlier
// in the file, so that two identical lines stay two records.
std::string DerivedRecordId(std::string_view row, std::size_t repeat);

// Whether `text` is a UUID as the records write it (36 characters, lower-case hex and hyphens).
bool IsRecordId(std::string_view text);

} // namespace rtu::check
