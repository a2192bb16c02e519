/*
 * Stores the result of a check in up to two places: a row appended to a CSV file and a new JUnit
 * XML file in a folder, each left out when its path is empty. Problem tries out both places
 * beforehand and gives back a sentence, or an empty text when nothing stands in the way. Keep then
 * does the writing and makes its file name from the serial and the UTC start time.
 */
#include "tools/ktw5093-station/resultkeeper.h"

#include "check/reportfile.h"

#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace rtu::station {

namespace {

// Compares plain ranges instead of calling isalnum, so the locale has no say and the bytes of a
// UTF-8 character, negative where char is signed, are simply refused.
bool IsPlainByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

std::string CompactUtcText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    // Has no colons, which Windows does not allow in file names, and UTC keeps the names in time
    // order when the local clock is set back.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A second module of the same serial within the same second gets "-2", "-3": a record is
// never written over.
std::filesystem::path FreePath(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path first = folder / name;
    const std::string stem = first.stem().string();
    const std::string extension = first.extension().string();
    std::filesystem::path path = first;
    for (int n = 2; std::filesystem::exists(path); ++n) {
        // Puts the number before the extension: A_T.xml becomes A_T-2.xml, then A_T-3.xml.
        path = folder / (stem + "-" + std::to_string(n) + extension);
    }
    return path;
}

} // namespace

// Works byte by byte and stops at kMaxStemLength bytes. "A/1" becomes "A_1", and a two-byte UTF-8
// character becomes two underscores. Different serials can therefore share a stem.
std::string SafeFileStem(const std::string& serial) {
    std::string stem;
    for (const char c : serial) {
        if (stem.size() == kMaxStemLength) {
            break;
        }
        stem += IsPlainByte(c) ? c : '_';
    }
    return stem.empty() ? std::string("no-serial") : stem;
}

std::string JUnitFileName(const std::string& serial, std::chrono::system_clock::time_point when) {
    return SafeFileStem(serial) + "_" + CompactUtcText(when) + ".xml";
}

std::string ResultKeeper::Problem(const check::CheckPlan& plan) const {
    if (!m_resultsPath.empty()) {
        // The file is not made here: a check that never ends leaves no empty one.
        if (const std::string problem = check::AppendProblem(m_resultsPath); !problem.empty()) {
            return m_resultsPath + ": cannot append to this file (" + problem + ")";
        }
        std::ifstream existing(m_resultsPath, std::ios::binary);
        std::string header;
        // getline drops the line end, so it is put back for the comparison. An empty or missing
        // file yields no line and passes.
        if (std::getline(existing, header) && header + "\n" != check::CsvHeader(plan)) {
            return m_resultsPath + ": its columns are not this plan's (another number of "
                                   "reads); choose another results file";
        }
    }
    if (!m_junitDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(m_junitDir, error);
        // Whether the folder exists now decides; the error code only supplies the reason for the
        // message.
        if (!std::filesystem::is_directory(m_junitDir)) {
            return m_junitDir + ": cannot make this folder" +
                   (error ? " (" + error.message() + ")" : std::string());
        }
    }
    return {};
}

std::filesystem::path ResultKeeper::Keep(const check::CheckOutcome& outcome,
                                         const check::ReportContext& context,
                                         const check::CheckPlan& plan) const {
    // The row goes first, so it is already in the CSV file if the JUnit part fails.
    if (!m_resultsPath.empty()) {
        check::AppendCsvFile(m_resultsPath, outcome, context, plan);
    }
    if (m_junitDir.empty()) {
        return {};
    }
    std::error_code ignored; // a folder that cannot be made shows as the write failing
    std::filesystem::create_directories(m_junitDir, ignored);
    const std::filesystem::path path =
        FreePath(m_junitDir, JUnitFileName(context.serial, outcome.startedAt));
    check::WriteJUnitFile(path.string(), outcome, context);
    return path;
}

} // namespace rtu::station
