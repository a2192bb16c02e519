#include "check/reportfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
constexpr int kAppendFlags = _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY;
constexpr int kFreshFlags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
constexpr int kExistingFlags = _O_WRONLY | _O_APPEND | _O_BINARY;
constexpr int kMode = _S_IREAD | _S_IWRITE;
int OpenFile(const std::string& path, int flags) {
    return ::_open(path.c_str(), flags, kMode);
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
#else
using FileSize = off_t;
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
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

std::string TemporaryBeside(const std::string& path) {
    return path + ".part";
}

bool IsFolder(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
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
    std::remove(probe.c_str());
    return {};
}

std::string AppendProblem(const std::string& path) {
    if (IsFolder(path)) {
        return "is a folder";
    }
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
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
        std::remove(temporary.c_str());
        Fail(path, kWhat, problem);
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        std::remove(temporary.c_str());
        Fail(path, kWhat, renamed.message());
    }
}

void AppendRecord(const std::string& path, const std::string& header, const std::string& record) {
    constexpr const char* kWhat = "cannot append the record";
    errno = 0;
    const int fd = OpenFile(path, kAppendFlags);
    if (fd < 0) {
        Fail(path, kWhat, Reason(errno));
    }
    FileSize before = 0;
    if (!SizeOf(fd, before)) {
        const std::string problem = Reason(errno);
        CloseFile(fd);
        Fail(path, kWhat, problem);
    }
    std::string problem = WriteAll(fd, before == 0 ? header + record : record);
    if (!problem.empty()) {
        CutBack(fd, before); // no half record at the end of the file
    }
    if (CloseFile(fd) != 0 && problem.empty()) {
        problem = Reason(errno);
    }
    if (!problem.empty()) {
        Fail(path, kWhat, problem);
    }
}

} // namespace rtu::check
