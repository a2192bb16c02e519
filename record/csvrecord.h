#pragma once

#include "link/exchangerecord.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace rtu {

// The --csv file: one row per read-all exchange, appended and flushed as it happens so that the
// file can be opened while a long run goes on. An existing file is added to, never emptied;
// the header row goes in only when the file is new or empty.
class CsvRecord {
public:
    using FailureReport = std::function<void(const std::string& message)>;

    // Opens `path` for appending; on failure returns null and sets `error` to a sentence.
    static std::unique_ptr<CsvRecord> Open(const std::filesystem::path& path, std::string& error);

    // Called once, with an English sentence, the first time a row cannot be written.
    void OnWriteFailure(FailureReport report) { m_report = std::move(report); }

    // Rows for read-all exchanges; other kinds are not recorded.
    void Record(const ExchangeRecord& record);

private:
    CsvRecord(std::filesystem::path path, std::ofstream stream, bool needsHeader);
    void WriteLine(const std::string& line);

    std::filesystem::path m_path;
    std::ofstream m_stream;
    FailureReport m_report;
    bool m_needsHeader = false; // written with the first row, so that its failure is reported
    bool m_failed = false;
};

} // namespace rtu
