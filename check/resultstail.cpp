#include "check/resultstail.h"

#include "check/resultsupgrade.h"
#include "check/utf8path.h"
#include "check/utf8text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace rtu::check {

namespace {

// At most this much of a line is compared to know it again.
constexpr std::size_t kLastLineKept = 4096;

// The bytes of the file at [offset, offset + most), fewer at its end.
std::string BytesAt(std::ifstream& in, std::uint64_t offset, std::size_t most) {
    std::string bytes(most, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(most));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

std::string WholeFile(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ResultsTail::ResultsTail(std::string path) : m_path(std::move(path)) {}

void ResultsTail::Forget() {
    m_header.clear();
    m_furthest = 0;
    m_lastLine.clear();
    m_countedBytes = 0;
    m_lineEnds = 0;
    m_openLine = false;
}

bool ResultsTail::Unchanged() const {
    if (m_furthest == 0 && m_header.empty()) {
        return true;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(PathFromUtf8(m_path), error);
    if (error || size < m_furthest) {
        return false;
    }
    std::ifstream in(PathFromUtf8(m_path), std::ios::binary);
    if (!in) {
        return false;
    }
    if (BytesAt(in, 0, m_header.size()) != m_header) {
        return false;
    }
    return BytesAt(in, m_furthest - m_lastLine.size(), m_lastLine.size()) == m_lastLine;
}

ResultsChunk ResultsTail::Read(const ResultsPlace& from, std::size_t bytes) {
    ResultsChunk chunk;
    chunk.from = from;
    chunk.to = from;
    std::ifstream in(PathFromUtf8(m_path), std::ios::binary);
    if (!in) {
        chunk.atEnd = true;
        return chunk;
    }
    // Whole lines only, so that a line cut by the piece's end is not taken for a torn one.
    std::string text;
    bool end = false;
    std::size_t want = std::max<std::size_t>(bytes, 1);
    while (true) {
        text = BytesAt(in, from.position.offset, want);
        end = text.size() < want;
        const std::size_t lastBreak = text.rfind('\n');
        if (end || lastBreak != std::string::npos) {
            if (!end) {
                text.resize(lastBreak + 1);
            }
            break;
        }
        want *= 2; // a line longer than the piece (the reader refuses one beyond its longest)
    }
    std::uint64_t textStart = from.position.offset; // where `text` begins in the file
    ResultsPosition position = from.position;
    const ResultsContents contents = ReadResultsText(text, position);
    if (contents.previousLayout) {
        // Its records' ids count the same lines before them: read whole (it is rewritten in the
        // current layout before anything is added to it).
        const std::string whole = WholeFile(m_path);
        ResultsPosition all;
        ReadResultsText(whole, all);
        chunk.rows = ResultsRows(whole);
        const auto before =
            static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from.records, chunk.rows.size()));
        chunk.to = {chunk.rows.size(), all};
        chunk.rows.erase(chunk.rows.begin(), chunk.rows.begin() + before);
        chunk.atEnd = true;
        text = whole;
        textStart = 0;
    } else {
        // The fields of each record the reader took, from the lines it read.
        std::size_t at = 0;
        if (from.position.offset == 0 && text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
            at = kUtf8Bom.size();
        }
        if (!from.position.openLineEnd.empty() &&
            text.compare(at, from.position.openLineEnd.size(), from.position.openLineEnd) == 0) {
            at += from.position.openLineEnd.size();
        }
        const std::size_t consumed = position.offset - from.position.offset;
        bool header = from.position.width == 0;
        chunk.rows.reserve(contents.records.size());
        while (at < consumed) {
            const std::size_t lineEnd = std::min(text.find('\n', at), consumed);
            std::string_view line(text.data() + at, lineEnd - at);
            at = lineEnd + 1;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (header) {
                header = false;
                continue;
            }
            SplitRecordFields(line, std::string_view::npos, chunk.rows.emplace_back());
        }
        chunk.to = {from.records + chunk.rows.size(), position};
        chunk.atEnd = end;
    }
    if (chunk.to.position.offset > 0 && textStart == 0) {
        const std::size_t headerEnd = text.find('\n');
        m_header = text.substr(0, headerEnd == std::string::npos ? text.size() : headerEnd + 1);
    }
    if (chunk.to.position.offset > from.position.offset && chunk.to.position.offset >= m_furthest) {
        // The last line read, ending at the place after it (its line end included).
        const auto stop = static_cast<std::size_t>(chunk.to.position.offset - textStart);
        std::size_t begin = stop >= 2 ? text.rfind('\n', stop - 2) : std::string::npos;
        begin = begin == std::string::npos ? 0 : begin + 1;
        begin = std::max(begin, stop > kLastLineKept ? stop - kLastLineKept : std::size_t{0});
        m_lastLine = text.substr(begin, stop - begin);
        m_furthest = chunk.to.position.offset;
    }
    return chunk;
}

std::uint64_t ResultsTail::RecordCount() {
    std::ifstream in(PathFromUtf8(m_path), std::ios::binary);
    if (!in) {
        return 0;
    }
    in.seekg(static_cast<std::streamoff>(m_countedBytes));
    std::string piece(kPieceBytes, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        m_lineEnds +=
            static_cast<std::uint64_t>(std::count(piece.data(), piece.data() + got, '\n'));
        m_openLine = piece[got - 1] != '\n';
        m_countedBytes += got;
    }
    const std::uint64_t lines = m_lineEnds + (m_openLine ? 1 : 0);
    return lines > 0 ? lines - 1 : 0; // the header
}

} // namespace rtu::check
