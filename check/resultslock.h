#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rtu::check {

// A results file's lock, taken by every program that reads what decides its next row (the
// header, a serial's attempt) and appends it: `flock` on Linux, `LockFileEx` on Windows. Both are
// dropped by the system when the process ends, however it ends, so a killed program never
// leaves a file locked. On Windows the lock is of a file beside it (PATH.lock, hidden), taken
// before the results file is opened: Windows puts no file in the place of one that is open, and
// the previous layout's rewrite does (check/resultsupgrade.h). One byte of the results file far
// past its end is locked too, as earlier builds lock it.

// Which file a name pointed at, to tell a file moved away or replaced from the one read before.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

class ResultsLock {
public:
    enum class Mode { Read, Append };
    // Opens `path` (made, empty, for Append when it is missing) and waits for its lock: shared to
    // read, exclusive to append. Check Held(); Problem() says why not.
    ResultsLock(const std::string& path, Mode mode);
    ~ResultsLock();
    ResultsLock(const ResultsLock&) = delete;
    ResultsLock& operator=(const ResultsLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    // For the previous layout's rewrite, under the lock held: lets go of the file (on Windows no
    // handle of it may be open while another is put in its place), then takes the file now
    // under the name, locked as before. Check Held() after Reopen().
    void LetGoOfFile();
    void Reopen();
    // Why the file could not be opened or locked; `missing` when it is not there (Read only).
    const std::string& Problem() const { return m_problem; }
    bool Missing() const { return m_missing; }

    std::optional<FileIdentity> Identity() const;
    std::optional<std::uint64_t> Size() const;
    // The bytes from `offset` to the end, or at most `most` of them. Throws std::runtime_error.
    std::string ReadFrom(std::uint64_t offset) const;
    std::string ReadFrom(std::uint64_t offset, std::size_t most) const;

private:
    void Acquire();

    std::string m_path;
    bool m_append = false;
    int m_fd = -1;
#ifdef _WIN32
    void* m_lockFile = nullptr; // PATH.lock's handle, its lock held; none where it cannot be made
#endif
    std::string m_problem;
    bool m_missing = false;
};

} // namespace rtu::check
