#pragma once

#include "check/reports.h"
#include "check/runner.h"
#include "check/sharedresults.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace rtu::station {

// A file name stem made from a scanned serial number: ASCII letters, digits, '-' and '_' kept,
// every other character (UTF-8) one '_', at most kMaxStemLength long. The serial is whatever the
// scanner typed, so it must never reach a path as it is ("../x", "a/b", "C:x", a device name).
inline constexpr std::size_t kMaxStemLength = 64;
std::string SafeFileStem(const std::string& serial);

// "SN12345_20261215T103005Z.xml": serial and the check's start time (UTC).
std::string JUnitFileName(const std::string& serial, std::chrono::system_clock::time_point when);

// Keeps every module's result: a CSV record in one file and a JUnit file per module, both
// optional, both written by the check's own report writers.
class ResultKeeper {
public:
    ResultKeeper(std::string resultsPath, std::string junitDir)
        : m_resultsPath(std::move(resultsPath)), m_junitDir(std::move(junitDir)),
          m_results(std::make_shared<check::SharedResultsFile>(m_resultsPath)) {}

    // What was appended to the results file since the last look (at the first, all of it), read
    // under its lock; nothing without a results file.
    check::ResultsFileState Look() const;
    // ... each record handed to `each` instead of kept (a file of years in little memory).
    check::ResultsFileState Look(const check::SharedResultsFile::RecordSink& each) const;

    // Why results of `plan` could not be kept now (checked before a module is tested); empty
    // when they can: the results file as check::SharedResultsFile::Check judges it from the
    // last look on (the station's words where it has them), and the JUnit folder, made if it
    // is missing.
    std::string Problem(const check::CheckPlan& plan) const;

    // What keeping one module's records did.
    struct Kept {
        std::filesystem::path junitFile; // the JUnit file written (empty without one)
        std::size_t tornBytesMoved = 0;  // a last line cut short, moved aside before the record
        std::string upgraded; // said once: a file of an earlier release rewritten with new columns
    };
    // Writes the module's records, the results file's on the disk when it returns. Under the
    // results file's lock, `contextFor` is handed what other programs appended since the last
    // look and returns the records' context (the attempt counted with them). Throws
    // std::runtime_error when a record cannot be written.
    using ContextFor = std::function<check::ReportContext(const check::ResultsContents& added)>;
    Kept Keep(const check::CheckOutcome& outcome, const ContextFor& contextFor,
              const check::CheckPlan& plan) const;
    // ... with the context as it is.
    Kept Keep(const check::CheckOutcome& outcome, const check::ReportContext& context,
              const check::CheckPlan& plan) const {
        return Keep(
            outcome, [&context](const check::ResultsContents&) { return context; }, plan);
    }

    const std::string& ResultsPath() const { return m_resultsPath; }

private:
    std::string m_resultsPath;
    std::string m_junitDir;
    // Where the station has read the file to, shared by copies of the keeper (a position, not
    // what the keeper is: looking and keeping leave the keeper as it was).
    std::shared_ptr<check::SharedResultsFile> m_results;
};

} // namespace rtu::station
