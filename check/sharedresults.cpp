#include "check/sharedresults.h"

#include "check/reportfile.h"
#include "check/resultsupgrade.h"
#include "check/utf8path.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <process.h>
#define RTU_PROCESS_ID _getpid
#else
#include <unistd.h>
#define RTU_PROCESS_ID getpid
#endif

namespace rtu::check {

namespace {

// For the tests of two programs on one file: with KTW5093_TEST_APPEND_GATE naming a folder, a
// program that has read what decides its row (under the lock) says so there (read-PID) and
// waits for the file `open` before it appends, so that a test can hold both programs at that
// point and know that a second one waits on the lock, or, were the lock gone, reads the same.
void WaitAtTheAppendGate() {
    const char* gate = std::getenv("KTW5093_TEST_APPEND_GATE");
    if (gate == nullptr || *gate == '\0') {
        return;
    }
    const std::filesystem::path folder = PathFromUtf8(gate);
    std::ofstream(folder / ("read-" + std::to_string(RTU_PROCESS_ID()))).put('\n');
    constexpr auto kLongestWait = std::chrono::seconds(60);
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    std::error_code ignored;
    while (!std::filesystem::exists(folder / "open", ignored) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::string SharedResultsFile::GoneText() const {
    return m_path +
           ": the results file was moved away, deleted or replaced since it was read; the "
           "counts and attempts read from it would no longer be the file's: put it back, or "
           "restart the program to go on from the file as it is now";
}

ResultsFileState SharedResultsFile::Look() {
    return Look(RecordSink());
}

ResultsFileState SharedResultsFile::Look(const RecordSink& each) {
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
    return LookLocked(lock, each ? &each : nullptr);
}

ResultsFileState SharedResultsFile::LookLocked(const ResultsLock& lock, const RecordSink* each) {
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
        if (each != nullptr && !m_position.previousLayout) {
            state.contents = ReadInPieces(lock, *size, *each);
        } else {
            const std::string text = lock.ReadFrom(m_position.offset);
            state.contents = ReadResultsText(text, m_position);
            m_recordsRead += state.contents.records.size();
            if (each != nullptr) {
                for (ResultRecord& record : state.contents.records) {
                    (*each)(std::move(record));
                }
                state.contents.records.clear();
            }
        }
        m_identity = identity;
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

// The text from the last look on, a piece at a time, each piece cut after its last line end (a
// line is never judged by a part of it); the rest goes with the next piece, and only the file's
// end may leave a line without its end. A file of the previous layout is read whole from where
// its header says so (its records' derived ids count repeats over the whole file). The position
// moves only when all was read.
ResultsContents SharedResultsFile::ReadInPieces(const ResultsLock& lock, std::uint64_t size,
                                                const RecordSink& each) {
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    ResultsPosition at = m_position;
    ResultsContents contents;
    std::size_t records = 0;
    std::uint64_t offset = at.offset;
    std::string text;
    while (true) {
        const std::string more =
            lock.ReadFrom(offset, at.previousLayout ? std::string::npos : kPiece);
        offset += more.size();
        text += more;
        const bool end = more.empty() || offset >= size || at.previousLayout;
        // Before the header is known, its line alone: a file of the previous layout is then
        // read whole.
        const std::size_t cut =
            end ? text.size() : (at.width == 0 ? text.find('\n') : text.rfind('\n')) + 1;
        if (cut == 0 && !end) {
            continue; // a line longer than a piece: read on (the reader caps it)
        }
        ResultsContents piece = ReadResultsText(std::string_view(text).substr(0, cut), at);
        records += piece.records.size();
        for (ResultRecord& record : piece.records) {
            each(std::move(record));
        }
        contents.reads = piece.reads;
        contents.previousLayout = piece.previousLayout;
        contents.torn = piece.torn;
        text.erase(0, cut);
        if (end) {
            break;
        }
    }
    m_position = at;
    m_recordsRead += records;
    return contents;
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
    WaitAtTheAppendGate();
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
