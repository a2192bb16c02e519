#include "check/reportfile.h"

#include "check/utf8path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rtu::check {

namespace {

#ifdef _WIN32
using FileSize = long long;
// Read too: the end of the file is looked at for a line cut short.
constexpr int kAppendFlags = _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY;
constexpr int kFreshFlags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
constexpr int kExistingFlags = _O_WRONLY | _O_APPEND | _O_BINARY;
constexpr int kMode = _S_IREAD | _S_IWRITE;
int OpenFile(const std::string& path, int flags) {
    return ::_wopen(PathFromUtf8(path).c_str(), flags, kMode);
}
int CloseFile(int fd) {
    return ::_close(fd);
}
long long WriteSome(int fd, const char* data, std::size_t size) {
    return ::_write(fd, data, static_cast<unsigned>(size));
}
bool SizeOf(int fd, FileSize& size) {
    struct _stat64 status {};
    if (::_fstat64(fd, &status) != 0) {
        return false;
    }
    size = status.st_size;
    return true;
}
void CutBack(int fd, FileSize size) {
    ::_chsize_s(fd, size);
}
int SyncFile(int fd) {
    return ::_commit(fd);
}
long long ReadAt(int fd, char* data, std::size_t size, FileSize offset) {
    if (::_lseeki64(fd, offset, SEEK_SET) != offset) {
        return -1;
    }
    return ::_read(fd, data, static_cast<unsigned>(size));
}
} // namespace
// NTFS keeps a new file's name with the file.
void SyncFolderOf(const std::string&) {}
namespace {
#else
using FileSize = off_t;
// Read too: the end of the file is looked at for a line cut short.
constexpr int kAppendFlags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
constexpr int kFreshFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int kExistingFlags = O_WRONLY | O_APPEND | O_CLOEXEC;
constexpr mode_t kMode = 0666;
int OpenFile(const std::string& path, int flags) {
    return ::open(path.c_str(), flags, kMode);
}
int CloseFile(int fd) {
    return ::close(fd);
}
long long WriteSome(int fd, const char* data, std::size_t size) {
    ssize_t n = 0;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
bool SizeOf(int fd, FileSize& size) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    size = status.st_size;
    return true;
}
void CutBack(int fd, FileSize size) {
    if (::ftruncate(fd, size) != 0) {
        // nothing more can be done; the caller reports the failed write
    }
}
int SyncFile(int fd) {
    return ::fsync(fd);
}
long long ReadAt(int fd, char* data, std::size_t size, FileSize offset) {
    ssize_t n = 0;
    do {
        n = ::pread(fd, data, size, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}
} // namespace
// A new file's name is on the disk once its folder is synced too.
void SyncFolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
namespace {
#endif

std::string Reason(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

[[noreturn]] void Fail(const std::string& path, const std::string& what,
                       const std::string& reason) {
    throw std::runtime_error(path + ": " + what + " (" + reason + ")");
}

// The whole of `content` in one call: a record is a few kilobytes, which a file takes at once
// unless the disk or a file size limit is full. Returns why not, or nothing.
std::string WriteAll(int fd, const std::string& content) {
    errno = 0;
    const long long n = WriteSome(fd, content.data(), content.size());
    if (n == static_cast<long long>(content.size())) {
        return {};
    }
    if (n < 0) {
        return Reason(errno);
    }
    // Asking again for the rest would only bring the error (and, past a size limit, the
    // signal that ends the program).
    return "only " + std::to_string(n) + " of " + std::to_string(content.size()) +
           " bytes went in: the disk or a file size limit is full";
}

// Where the last line without its line end starts: `size` when the file ends in a line end (or
// is empty). Looked for from the end, a block at a time, at most kLongestLine back.
bool LastLineStart(int fd, FileSize size, FileSize& start) {
    constexpr std::size_t kBlock = 4096;
    char block[kBlock];
    FileSize end = size;
    while (end > 0) {
        const FileSize begin = end > static_cast<FileSize>(kBlock) ? end - kBlock : 0;
        const auto want = static_cast<std::size_t>(end - begin);
        if (ReadAt(fd, block, want, begin) != static_cast<long long>(want)) {
            return false;
        }
        for (std::size_t i = want; i > 0; --i) {
            if (block[i - 1] == '\n') {
                start = begin + static_cast<FileSize>(i);
                return true;
            }
        }
        end = begin;
        if (size - end > static_cast<FileSize>(kLongestLine)) {
            start = end;
            return true; // longer than any record: the caller refuses it
        }
    }
    start = 0;
    return true;
}

// The last line cut short, from `start` to `size`, added to PATH.torn with a line end and
// synced there, so that it can be cut off the file. Returns why not, or nothing.
std::string MoveAside(int fd, const std::string& path, FileSize start, FileSize size) {
    std::string torn(static_cast<std::size_t>(size - start), '\0');
    if (ReadAt(fd, torn.data(), torn.size(), start) != static_cast<long long>(torn.size())) {
        return "cannot read its last line (" + Reason(errno) + ")";
    }
    const std::string aside = TornLinesPath(path);
    errno = 0;
    const int tornFd = OpenFile(aside, kAppendFlags);
    if (tornFd < 0) {
        return aside + ": " + Reason(errno);
    }
    std::string problem = WriteAll(tornFd, torn + "\r\n");
    if (problem.empty() && SyncFile(tornFd) != 0) {
        problem = Reason(errno);
    }
    CloseFile(tornFd);
    return problem.empty() ? std::string() : aside + ": " + problem;
}

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(path), ignored);
}

std::string TemporaryBeside(const std::string& path) {
    return path + ".part";
}

bool IsFolder(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(PathFromUtf8(path), ignored);
}

} // namespace

std::string ReplaceProblem(const std::string& path) {
    if (IsFolder(path)) {
        return "is a folder";
    }
    // The file is written beside itself: its folder must take a new file.
    const std::string probe = TemporaryBeside(path);
    errno = 0;
    const int fd = OpenFile(probe, kFreshFlags);
    if (fd < 0) {
        return Reason(errno);
    }
    CloseFile(fd);
    RemoveFile(probe);
    return {};
}

std::string AppendProblem(const std::string& path) {
    if (IsFolder(path)) {
        return "is a folder";
    }
    std::error_code ignored;
    if (std::filesystem::exists(PathFromUtf8(path), ignored)) {
        errno = 0;
        const int fd = OpenFile(path, kExistingFlags);
        if (fd < 0) {
            return Reason(errno);
        }
        CloseFile(fd);
        return {};
    }
    // A new file: made when the record is written, not before, so that a check that never ends
    // leaves no empty one.
    return ReplaceProblem(path);
}

void ReplaceFileContents(const std::string& path, const std::string& content) {
    constexpr const char* kWhat = "cannot write the report";
    const std::string temporary = TemporaryBeside(path);
    errno = 0;
    const int fd = OpenFile(temporary, kFreshFlags);
    if (fd < 0) {
        Fail(path, kWhat, Reason(errno));
    }
    // On the disk before the rename, so that the name never points at an unwritten file.
    std::string problem = WriteAll(fd, content);
    if (problem.empty() && SyncFile(fd) != 0) {
        problem = Reason(errno);
    }
    if (CloseFile(fd) != 0 && problem.empty()) {
        problem = Reason(errno);
    }
    if (!problem.empty()) {
        RemoveFile(temporary);
        Fail(path, kWhat, problem);
    }
    std::error_code renamed;
    std::filesystem::rename(PathFromUtf8(temporary), PathFromUtf8(path), renamed);
    if (renamed) {
        RemoveFile(temporary);
        Fail(path, kWhat, renamed.message());
    }
}

std::string TornLinesPath(const std::string& path) {
    return path + ".torn";
}

namespace {

// Appends `text` after moving aside what lies from `cutFrom` to the end; `cutFrom` is the size
// when nothing is to go. The body of both appenders.
std::size_t AppendFrom(const std::string& path,
                       const std::function<FileSize(int, FileSize)>& cutFrom,
                       const std::function<std::string(FileSize)>& text) {
    constexpr const char* kWhat = "cannot append the record";
    errno = 0;
    const int fd = OpenFile(path, kAppendFlags);
    if (fd < 0) {
        Fail(path, kWhat, Reason(errno));
    }
    auto fail = [&](const std::string& problem) {
        CloseFile(fd);
        Fail(path, kWhat, problem);
    };
    FileSize size = 0;
    if (!SizeOf(fd, size)) {
        fail(Reason(errno));
    }
    FileSize before = 0;
    try {
        before = cutFrom(fd, size);
    } catch (const std::runtime_error& error) {
        fail(error.what());
    }
    // A last line that is no record would run into this record: it goes aside first.
    const auto moved = static_cast<std::size_t>(size - before);
    if (moved > 0) {
        if (const std::string problem = MoveAside(fd, path, before, size); !problem.empty()) {
            fail("its last line was cut short and could not be moved aside: " + problem);
        }
        CutBack(fd, before);
        if (!SizeOf(fd, size) || size != before) {
            fail("its last line was cut short and could not be cut off");
        }
    }
    // On the disk before the caller shows the verdict: written whole, then synced.
    std::string problem = WriteAll(fd, text(before));
    if (problem.empty() && SyncFile(fd) != 0) {
        problem = Reason(errno);
    }
    if (!problem.empty()) {
        CutBack(fd, before); // no half record at the end of the file
    }
    if (CloseFile(fd) != 0 && problem.empty()) {
        problem = Reason(errno);
    }
    if (!problem.empty()) {
        Fail(path, kWhat, problem);
    }
    if (before == 0) {
        SyncFolderOf(path);
    }
    return moved;
}

} // namespace

std::size_t AppendRecord(const std::string& path, const std::string& header,
                         const std::string& record) {
    return AppendFrom(
        path,
        [](int fd, FileSize size) {
            FileSize before = 0;
            if (!LastLineStart(fd, size, before)) {
                throw std::runtime_error(Reason(errno));
            }
            if (size - before > static_cast<FileSize>(kLongestLine)) {
                throw std::runtime_error("it does not end in a record (" +
                                         std::to_string(size - before) +
                                         " bytes without a line end); choose another results file");
            }
            return before;
        },
        [&](FileSize before) { return before == 0 ? header + record : record; });
}

std::size_t AppendAfterCut(const std::string& path, std::optional<std::uint64_t> cutFrom,
                           const std::string& text) {
    return AppendFrom(
        path,
        [cutFrom](int, FileSize size) {
            if (!cutFrom) {
                return size;
            }
            if (*cutFrom > static_cast<std::uint64_t>(size)) {
                throw std::runtime_error("it is shorter than it was read");
            }
            return static_cast<FileSize>(*cutFrom);
        },
        [&](FileSize) { return text; });
}

} // namespace rtu::check
