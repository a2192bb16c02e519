#pragma once

#include "check/plan.h"
#include "check/resultsfile.h"
#include "check/resultslock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rtu::check {

// A results file that several programs append to at once (check programs started by scripts, a
// station): what decides the next row (the header, a serial's attempt) is read and the row
// appended in one step under the file's lock, and each look reads only what was appended since
// the last one. A file moved away or replaced since the last look is said plainly: the counts
// kept from it would no longer be the file's.
class SharedResultsFile {
public:
    explicit SharedResultsFile(std::string path) : m_path(std::move(path)) {}

    // Reads what was appended since the last look (at the first, the whole file) under the
    // file's lock: the records new since then, the header's reads, a torn last line. A missing
    // file holds nothing until it was seen once. Makes and changes nothing.
    ResultsFileState Look();
    // ... with each record read handed to `each`, in the file's order, instead of kept in the
    // contents: a file of years is read a piece at a time, in little memory. On a problem the
    // records handed over so far are to be dropped (the contents say the problem, as Look's).
    using RecordSink = std::function<void(ResultRecord&&)>;
    ResultsFileState Look(const RecordSink& each);
    // ... and judged for records of `plan` too (a file that can be appended to, of the same
    // number of reads): the one results-file rule of both programs.
    ResultsFileState Inspect(const CheckPlan& plan);
    // ... as Inspect judges it, but what was appended is left for the next look. Cheap once the
    // file was looked at: only what was appended since is read.
    ResultsFileState Check(const CheckPlan& plan) const;

    // Under the lock: reads what others appended since the last look and hands it to `row`,
    // which returns the record to append (a line); then appends it, the header first in a file
    // without one, after completing a last record without its line end and moving aside a last
    // line that is no record. Returns the bytes moved aside. Throws std::runtime_error with the
    // reason (the file moved away or replaced included); nothing is then appended. A file begun
    // by an earlier release is first rewritten with the new columns (check/resultsupgrade.h),
    // under the same lock: Upgraded() then says so.
    using RowMaker = std::function<std::string(const ResultsContents& added)>;
    std::size_t Append(const std::string& header, const RowMaker& row);

    const std::string& Path() const { return m_path; }
    // What the last Append did to a file of an earlier release, to be said once; else empty.
    const std::string& Upgraded() const { return m_upgraded; }

private:
    ResultsFileState LookLocked(const ResultsLock& lock, const RecordSink* each = nullptr);
    ResultsContents ReadInPieces(const ResultsLock& lock, std::uint64_t size,
                                 const RecordSink& each);
    ResultsFileState RereadUpgraded(const ResultsLock& lock, const FileIdentity& identity);
    std::size_t AppendLocked(const ResultsLock& lock, const std::string& header,
                             const RowMaker& row, const ResultsContents& added);
    std::string GoneText() const;

    std::string m_path;
    ResultsPosition m_position;
    std::optional<FileIdentity> m_identity; // of the file read, once one was
    std::size_t m_recordsRead = 0;          // records read from it so far
    std::string m_upgraded;
};

} // namespace rtu::check
