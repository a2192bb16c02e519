#pragma once

#include "check/resultsfile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtu::check {

// Reading a results file a piece at a time from a place remembered, for a program that follows
// the file as it grows (the station's forwarder) without keeping it, or all its records, in
// memory. Another program may rewrite the file meanwhile (the upgrade to the current layout, a
// file put back from a copy): ResultsTail notices, and every place read before is then void.

// Where reading stopped: before the record numbered `records` (from 0), at `position`.
struct ResultsPlace {
    std::uint64_t records = 0;
    ResultsPosition position;
};

// The records of one piece of the file, all their fields in the current layout's columns (as
// ResultsRows gives them), and the place after them.
struct ResultsChunk {
    ResultsPlace from;
    ResultsPlace to;
    std::vector<std::vector<std::string>> rows;
    bool atEnd = false; // nothing more in the file after `to` (a torn last line aside)
};

class ResultsTail {
public:
    // About this much of the file per piece: a few hundred records.
    static constexpr std::size_t kPieceBytes = 256 * 1024;

    explicit ResultsTail(std::string path);

    // Whether the file is still the one read so far, at most grown since: the same header, the
    // last line read still where it was, no shorter. A missing file is unchanged while nothing
    // was read of it.
    bool Unchanged() const;
    // Every place read before is void (the file was rewritten): forget them.
    void Forget();

    // The whole records from `from` on, about `bytes` of them (whole lines; a file of the
    // previous layout is read whole, as its records' ids need). Throws ResultsFileError as
    // ReadResultsText does; a missing file reads as empty.
    ResultsChunk Read(const ResultsPlace& from, std::size_t bytes = kPieceBytes);

    // How many records the file has, by their line ends (a torn last line counted too): for
    // saying how many wait, without reading them. Reads only what was added since last asked.
    std::uint64_t RecordCount();

private:
    std::string m_path;
    std::string m_header;             // the first line as read, with its line end
    std::uint64_t m_furthest = 0;     // the offset after the last line read
    std::string m_lastLine;           // the bytes of that line, which name its record_id
    std::uint64_t m_countedBytes = 0; // RecordCount: the bytes counted, their line ends
    std::uint64_t m_lineEnds = 0;
    bool m_openLine = false;
};

} // namespace rtu::check
