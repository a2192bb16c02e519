#pragma once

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

// Appends `record`, preceded by `header` when the file is new or empty. Throws
// std::runtime_error with the reason; the file is then as it was.
void AppendRecord(const std::string& path, const std::string& header, const std::string& record);

} // namespace rtu::check
