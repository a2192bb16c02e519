#include "station/resultkeeper.h"

#include "check/reporttexts.h"

#include <stdexcept>
#include <system_error>

namespace rtu::station {

namespace {

bool IsPlainByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// A second module of the same serial within the same second gets "-2", "-3": a record is
// never written over.
std::filesystem::path FreePath(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path first = folder / name;
    const std::string stem = first.stem().string();
    const std::string extension = first.extension().string();
    std::filesystem::path path = first;
    for (int n = 2; std::filesystem::exists(path); ++n) {
        path = folder / (stem + "-" + std::to_string(n) + extension);
    }
    return path;
}

} // namespace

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
    return SafeFileStem(serial) + "_" + check::UtcTimeText(when, check::kUtcFileNamePattern) +
           ".xml";
}

std::string ResultKeeper::Problem(const check::CheckPlan& plan) const {
    if (!m_resultsPath.empty()) {
        if (std::string problem = check::CsvFileProblem(m_resultsPath, plan); !problem.empty()) {
            return problem;
        }
    }
    if (!m_junitDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(m_junitDir, error);
        if (!std::filesystem::is_directory(m_junitDir)) {
            return m_junitDir + ": cannot make this folder" +
                   (error ? " (" + error.message() + ")" : std::string());
        }
    }
    return {};
}

ResultKeeper::Kept ResultKeeper::Keep(const check::CheckOutcome& outcome,
                                      const check::ReportContext& context,
                                      const check::CheckPlan& plan) const {
    Kept kept;
    if (!m_resultsPath.empty()) {
        kept.tornBytesMoved = check::AppendCsvFile(m_resultsPath, outcome, context, plan);
    }
    if (m_junitDir.empty()) {
        return kept;
    }
    std::error_code ignored; // a folder that cannot be made shows as the write failing
    std::filesystem::create_directories(m_junitDir, ignored);
    kept.junitFile = FreePath(m_junitDir, JUnitFileName(context.serial, outcome.startedAt));
    check::WriteJUnitFile(kept.junitFile.string(), outcome, context);
    return kept;
}

} // namespace rtu::station
