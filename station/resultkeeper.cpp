#include "station/resultkeeper.h"

#include "check/reporttexts.h"
#include "check/utf8path.h"
#include "station/stationwords.h"

#include <stdexcept>
#include <system_error>

namespace rtu::station {

namespace {

bool IsPlainByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The bytes of the UTF-8 character at `at`: a scanned "模块" is two characters, not six bytes.
// A byte that starts no well-formed character counts as one.
std::size_t CharacterBytes(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

// A second module of the same serial within the same second gets "-2", "-3": a record is
// never written over.
std::filesystem::path FreePath(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path first = folder / check::PathFromUtf8(name);
    const std::string stem = check::Utf8FromPath(first.stem());
    const std::string extension = check::Utf8FromPath(first.extension());
    std::filesystem::path path = first;
    for (int n = 2; std::filesystem::exists(path); ++n) {
        path = folder / check::PathFromUtf8(stem + "-" + std::to_string(n) + extension);
    }
    return path;
}

} // namespace

std::string SafeFileStem(const std::string& serial) {
    std::string stem;
    for (std::size_t at = 0; at < serial.size() && stem.size() < kMaxStemLength;) {
        const char c = serial[at];
        stem += IsPlainByte(c) ? c : '_';
        at += CharacterBytes(serial, at);
    }
    return stem.empty() ? std::string("no-serial") : stem;
}

std::string JUnitFileName(const std::string& serial, std::chrono::system_clock::time_point when) {
    return SafeFileStem(serial) + "_" + check::UtcTimeText(when, check::kUtcFileNamePattern) +
           ".xml";
}

std::string ResultKeeper::Problem(const check::CheckPlan& plan) const {
    if (!m_resultsPath.empty()) {
        // From where the station has read the file to: a look before each scan at a long file
        // would otherwise read all of it again.
        if (const check::ResultsFileState state = m_results->Check(plan); !state.problem.empty()) {
            return ResultsProblemText(state, m_resultsPath);
        }
    }
    if (!m_junitDir.empty()) {
        std::error_code error;
        const std::filesystem::path folder = check::PathFromUtf8(m_junitDir);
        std::filesystem::create_directories(folder, error);
        std::error_code unknown; // a folder whose kind cannot be told is no folder to write in
        if (!std::filesystem::is_directory(folder, unknown)) {
            return m_junitDir + ": cannot make this folder" +
                   (error ? " (" + error.message() + ")" : std::string());
        }
    }
    return {};
}

check::ResultsFileState ResultKeeper::Look() const {
    return m_resultsPath.empty() ? check::ResultsFileState{} : m_results->Look();
}

check::ResultsFileState ResultKeeper::Look(const check::SharedResultsFile::RecordSink& each) const {
    return m_resultsPath.empty() ? check::ResultsFileState{} : m_results->Look(each);
}

ResultKeeper::Kept ResultKeeper::Keep(const check::CheckOutcome& outcome,
                                      const ContextFor& contextFor,
                                      const check::CheckPlan& plan) const {
    Kept kept;
    // The JUnit file first: the results file is what the books are rebuilt from, so a module
    // is in it only when every record of it was written.
    auto writeJUnit = [&](const check::ReportContext& context) {
        if (!m_junitDir.empty()) {
            std::error_code ignored; // a folder that cannot be made shows as the write failing
            const std::filesystem::path folder = check::PathFromUtf8(m_junitDir);
            std::filesystem::create_directories(folder, ignored);
            kept.junitFile = FreePath(folder, JUnitFileName(context.serial, outcome.startedAt));
            check::WriteJUnitFile(check::Utf8FromPath(kept.junitFile), outcome, context);
        }
    };
    if (m_resultsPath.empty()) {
        writeJUnit(contextFor({}));
        return kept;
    }
    kept.tornBytesMoved =
        m_results->Append(check::CsvHeader(plan), [&](const check::ResultsContents& added) {
            const check::ReportContext context = contextFor(added);
            writeJUnit(context);
            return check::CsvRow(outcome, context, plan);
        });
    // A file of an earlier release is rewritten with the new columns under the same lock.
    kept.upgraded = m_results->Upgraded();
    return kept;
}

} // namespace rtu::station
