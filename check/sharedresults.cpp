#include "check/sharedresults.h"

#include "check/reportfile.h"
#include "check/resultsupgrade.h"
#include "check/utf8path.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace rtu::check {

std::string SharedResultsFile::GoneText() const {
    return m_path +
           ": the results file was moved away, deleted or replaced since it was read; the "
           "counts and attempts read from it would no longer be the file's: put it back, or "
           "restart the program to go on from the file as it is now";
}

ResultsFileState SharedResultsFile::Look() {
    ResultsFileState state;
    const ResultsLock lock(m_path, ResultsLock::Mode::Read);
    if (!lock.Held()) {
        if (lock.Missing()) {
            if (m_identity) {
                state.problem = GoneText();
                state.replaced = true;
            }
            return state; // made with the first record
        }
        state.problem = m_path + ": cannot read it (" + lock.Problem() + ")";
        return state;
    }
    return LookLocked(lock);
}

ResultsFileState SharedResultsFile::LookLocked(const ResultsLock& lock) {
    ResultsFileState state;
    const std::optional<FileIdentity> identity = lock.Identity();
    const std::optional<std::uint64_t> size = lock.Size();
    if (!identity || !size) {
        state.problem = m_path + ": cannot read it";
        return state;
    }
    const bool otherFile = m_identity && *identity != *m_identity;
    if (otherFile && m_position.previousLayout) {
        return RereadUpgraded(lock, *identity);
    }
    if (otherFile || *size < m_position.offset) {
        state.problem = GoneText();
        state.replaced = true;
        return state;
    }
    try {
        const std::string text = lock.ReadFrom(m_position.offset);
        state.contents = ReadResultsText(text, m_position);
        m_identity = identity;
        m_recordsRead += state.contents.records.size();
    } catch (const ResultsFileError& error) {
        state.problem = ResultsProblemText(m_path, error);
        state.problemKind = error.What();
        state.problemLine = error.Line();
        state.contents = {};
    } catch (const std::runtime_error& error) {
        state.problem = m_path + ": " + error.what();
        state.contents = {};
    }
    return state;
}

ResultsFileState SharedResultsFile::RereadUpgraded(const ResultsLock& lock,
                                                   const FileIdentity& identity) {
    // A file of the previous layout read before, now in its place rewritten with the new
    // columns (check/resultsupgrade.h): the same records in the same order, then what was
    // appended since. Anything else is a file replaced.
    ResultsFileState state;
    try {
        ResultsPosition position;
        ResultsContents all = ReadResultsText(lock.ReadFrom(0), position);
        if (!all.previousLayout && all.records.size() >= m_recordsRead) {
            all.records.erase(all.records.begin(),
                              all.records.begin() + static_cast<std::ptrdiff_t>(m_recordsRead));
            m_position = position;
            m_identity = identity;
            m_recordsRead += all.records.size();
            state.contents = std::move(all);
            return state;
        }
    } catch (const std::runtime_error&) {
        // said as a file replaced
    }
    state.problem = GoneText();
    state.replaced = true;
    return state;
}

ResultsFileState SharedResultsFile::Inspect(const CheckPlan& plan) {
    if (std::string problem = AppendProblem(m_path); !problem.empty()) {
        ResultsFileState state;
        state.problem = m_path + ": cannot append to this file (" + problem + ")";
        return state;
    }
    ResultsFileState state = Look();
    if (state.problem.empty() && state.contents.reads != 0 &&
        state.contents.reads != plan.timing.reads) {
        state.problem = m_path +
                        ": its columns are not this plan's (another number of reads); choose "
                        "another results file";
    }
    if (state.problem.empty() && state.contents.reads != 0 &&
        state.contents.asks != AskNames(plan.asks)) {
        state.problem = m_path +
                        ": its columns are not this plan's (other operator steps, [[ask]]); "
                        "choose another results file";
    }
    return state;
}

ResultsFileState SharedResultsFile::Check(const CheckPlan& plan) const {
    SharedResultsFile ahead = *this; // reads on from where this one is, and is dropped
    return ahead.Inspect(plan);
}

std::size_t SharedResultsFile::Append(const std::string& header, const RowMaker& row) {
    std::error_code ignored;
    if (m_identity && !std::filesystem::exists(PathFromUtf8(m_path), ignored)) {
        throw std::runtime_error(GoneText()); // not a new file with the old counts
    }
    ResultsLock lock(m_path, ResultsLock::Mode::Append);
    if (!lock.Held()) {
        throw std::runtime_error(m_path + ": cannot append the record (" + lock.Problem() + ")");
    }
    m_upgraded.clear();
    ResultsFileState added = LookLocked(lock);
    if (!added.problem.empty()) {
        throw std::runtime_error(added.problem);
    }
    if (m_position.previousLayout) {
        // Rewritten under the lock, so that no program appends to the file being rewritten; the
        // lock of the file in its place is taken before anything is added to it.
        lock.LetGoOfFile();
        m_upgraded = UpgradeResultsFile(m_path);
        lock.Reopen();
        if (!lock.Held()) {
            throw std::runtime_error(m_path + ": cannot append the record (" + lock.Problem() +
                                     ")");
        }
        ResultsFileState more = LookLocked(lock);
        if (!more.problem.empty()) {
            throw std::runtime_error(more.problem);
        }
        added.contents.records.insert(added.contents.records.end(), more.contents.records.begin(),
                                      more.contents.records.end());
        added.contents.torn = more.contents.torn;
        added.contents.previousLayout = false;
        return AppendLocked(lock, header, row, added.contents);
    }
    return AppendLocked(lock, header, row, added.contents);
}

std::size_t SharedResultsFile::AppendLocked(const ResultsLock& lock, const std::string& header,
                                            const RowMaker& row, const ResultsContents& added) {
    const std::string record = row(added);
    const std::string lead = m_position.width == 0 ? header : m_position.openLineEnd;
    std::optional<std::uint64_t> cutFrom;
    if (added.torn) {
        cutFrom = added.torn->offset;
    }
    const std::size_t moved = AppendAfterCut(m_path, cutFrom, lead + record);
    // Past what was just written, so that the next look reads only what others add.
    const ResultsFileState own = LookLocked(lock);
    if (!own.problem.empty()) {
        throw std::runtime_error(own.problem);
    }
    return moved;
}

} // namespace rtu::check
