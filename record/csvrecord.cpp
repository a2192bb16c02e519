#include "record/csvrecord.h"

#include "record/csvformat.h"
#include "record/isotime.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace rtu {

namespace {

// RFC 4180 ends every row with CR LF.
constexpr const char* kLineEnd = "\r\n";

// For messages: UTF-8 on every platform (string() would throw on Windows for a name the ANSI
// code page cannot hold).
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Reason() {
    return errno != 0 ? std::strerror(errno) : "unknown error";
}

// A file that holds nothing yet gets the header; so does a device or pipe, which has no size.
bool NeedsHeader(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec || size == 0;
}

} // namespace

std::unique_ptr<CsvRecord> CsvRecord::Open(const std::filesystem::path& path, std::string& error) {
    errno = 0;
    std::ofstream stream(path, std::ios::binary | std::ios::app);
    if (!stream.is_open()) {
        error = "Cannot open the CSV file " + Utf8(path) + ": " + Reason();
        return nullptr;
    }
    const bool needsHeader = NeedsHeader(path);
    return std::unique_ptr<CsvRecord>(new CsvRecord(path, std::move(stream), needsHeader));
}

CsvRecord::CsvRecord(std::filesystem::path path, std::ofstream stream, bool needsHeader)
    : m_path(std::move(path)), m_stream(std::move(stream)), m_needsHeader(needsHeader) {}

void CsvRecord::Record(const ExchangeRecord& record) {
    if (record.kind != ExchangeKind::ReadAll) {
        return;
    }
    std::string lines;
    if (m_needsHeader) {
        lines = CsvHeader() + kLineEnd;
    }
    lines += CsvRow(IsoLocalTime(record.endedAt), record);
    WriteLine(lines);
    m_needsHeader = m_needsHeader && !m_stream.good();
}

void CsvRecord::WriteLine(const std::string& line) {
    errno = 0;
    // After a failure the stream is cleared and tried again with every row, so that a disk that
    // has room again takes the later rows; only the first failure is reported.
    m_stream.clear();
    m_stream << line << kLineEnd;
    m_stream.flush();
    if (m_stream.good() || m_failed) {
        return;
    }
    m_failed = true;
    if (m_report) {
        m_report("Cannot write to the CSV file " + Utf8(m_path) + ": " + Reason());
    }
}

} // namespace rtu
