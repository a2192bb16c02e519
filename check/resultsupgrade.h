#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rtu::check {

// A results file begun by a release before records carried `marginal` and `record_id` is read as
// it is; before a record is added it is rewritten once with the new columns, so that no row ever
// stands under another header.

// The text of such a file in the current layout: the new header, each record with `marginal`
// empty and the record_id derived from its line (the one the reader gives it), a last line cut
// short kept as it is (the next record moves it aside). A file of the current layout comes back
// unchanged. Throws ResultsFileError as ReadResultsText does.
std::string UpgradedResultsText(std::string_view text);

// Every record of a results file of either layout, all its fields in the current layout's
// columns (check/recordlayout.h), oldest first; a last line cut short is left out. Throws
// ResultsFileError as ReadResultsText does.
std::vector<std::vector<std::string>> ResultsRows(std::string_view text);

// Rewrites the file at `path` when it is of the previous layout: into a file beside it, synced,
// the old one kept as PATH.bak (PATH.bak.2, ... if that exists), then renamed into its place;
// the file is there under its name throughout. Returns what was done, to be said once; empty
// when the file is missing or of the current layout. Throws std::runtime_error with the reason.
std::string UpgradeResultsFile(const std::string& path);

} // namespace rtu::check
