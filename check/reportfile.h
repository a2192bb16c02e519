#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rtu::check {

// Report files that are never left empty or cut short, whatever ends the program: a file that
// is replaced is written beside it and renamed over it; a record that is appended goes in with
// one write, and a short write is cut back off.

// Why `path` could not be replaced (written anew) or appended to now; empty when it can. Checked
// before the port is touched, without making or changing the file.
std::string ReplaceProblem(const std::string& path);
std::string AppendProblem(const std::string& path);

// Replaces the file's contents with `content`. Throws std::runtime_error with the reason.
void ReplaceFileContents(const std::string& path, const std::string& content);

// Appends `record`, a line, preceded by `header` when the file is new or empty, and syncs it to
// the disk. A last line without its line end (a write a crash cut short) is first added to
// TornLinesPath(path) and cut off, so that it neither runs into the record nor is counted as
// one; returns its length in bytes (0 when the file ended whole). Throws std::runtime_error with
// the reason; the file is then as it was (but for a line moved aside).
std::size_t AppendRecord(const std::string& path, const std::string& header,
                         const std::string& record);
// Appends `text` (lines) and syncs it, after moving what lies from `cutFrom` to the end of the
// file (a last line that is no record, as the reader found it) to TornLinesPath(path) and cutting
// it off. Returns the bytes moved aside. Throws std::runtime_error with the reason; the file is
// then as it was (but for a line moved aside). The results file's appender (under its lock).
std::size_t AppendAfterCut(const std::string& path, std::optional<std::uint64_t> cutFrom,
                           const std::string& text);
// Puts the names in the folder of `path` on the disk (a file made, renamed or linked there).
void SyncFolderOf(const std::string& path);

// "line.csv.torn": where the lines cut short of `path` are kept.
std::string TornLinesPath(const std::string& path);
// No record is longer: a last line without its line end that is longer is no record cut short,
// and the file is refused.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

} // namespace rtu::check
