#include "check/resultslock.h"

#include "check/utf8path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace rtu::check {

namespace {

std::string Reason(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

#ifdef _WIN32
// Windows locks are mandatory: a lock on the file's bytes would keep a spreadsheet from reading
// them. One byte far past any record's end is locked instead, which only the programs that ask
// for the same byte wait for.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    default:
        return EIO;
    }
}

// Shared for deletion too (the C library's open does not share it): the previous layout's
// rewrite (check/resultsupgrade.h) puts a new file in the place of the one locked, which Windows
// refuses while any handle of the old one keeps it from being deleted.
int Open(const std::string& path, bool append) {
    const HANDLE handle =
        ::CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | (append ? GENERIC_WRITE : 0),
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      append ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(::GetLastError());
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                     append ? (_O_RDWR | _O_BINARY) : (_O_RDONLY | _O_BINARY));
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

bool Lock(int fd, bool exclusive) {
    OVERLAPPED where{};
    where.Offset = kLockOffsetLow;
    where.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(HandleOf(fd), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &where) !=
           0;
}

void Unlock(int fd) {
    OVERLAPPED where{};
    where.Offset = kLockOffsetLow;
    where.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(HandleOf(fd), 0, 1, 0, &where);
}

void CloseFd(int fd) {
    ::_close(fd);
}

long long ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return ::_read(fd, data, static_cast<unsigned>(size));
}
#else
int Open(const std::string& path, bool append) {
    const int flags = append ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
    return ::open(path.c_str(), flags, 0666);
}

bool Lock(int fd, bool exclusive) {
    int result = 0;
    do {
        result = ::flock(fd, exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void Unlock(int fd) {
    ::flock(fd, LOCK_UN);
}

// The name still leads to the file locked: a file rewritten into its place (check/resultsupgrade.h)
// while this program waited for the lock is opened again. (Windows renames no open file.)
bool StillNamed(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void CloseFd(int fd) {
    ::close(fd);
}

long long ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    ssize_t n = 0;
    do {
        n = ::pread(fd, data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}
#endif

} // namespace

ResultsLock::ResultsLock(const std::string& path, Mode mode)
    : m_path(path), m_append(mode == Mode::Append) {
#ifdef _WIN32
    // Read: a missing file is said as missing, and no lock file made beside it.
    if (!m_append && ::GetFileAttributesW(PathFromUtf8(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        m_missing = true;
        m_problem = Reason(ENOENT);
        return;
    }
    const HANDLE lockFile =
        ::CreateFileW(PathFromUtf8(path + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (lockFile != INVALID_HANDLE_VALUE) {
        OVERLAPPED where{};
        if (::LockFileEx(lockFile, m_append ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &where) == 0) {
            m_problem = "cannot lock it (" + Reason(ErrnoOf(::GetLastError())) + ")";
            ::CloseHandle(lockFile);
            return;
        }
        m_lockFile = lockFile;
    } else if (m_append) {
        // Reading a file in a folder that takes no new file: only the byte in it is locked.
        m_problem = "cannot lock it (" + Reason(ErrnoOf(::GetLastError())) + ")";
        return;
    }
#endif
    Acquire();
}

void ResultsLock::Acquire() {
    while (true) {
        errno = 0;
        const int fd = Open(m_path, m_append);
        if (fd < 0) {
            m_missing = errno == ENOENT;
            m_problem = Reason(errno);
            return;
        }
        if (!Lock(fd, m_append)) {
            m_problem = "cannot lock it (" + Reason(errno) + ")";
            CloseFd(fd);
            return;
        }
#ifndef _WIN32
        if (!StillNamed(fd, m_path)) {
            Unlock(fd);
            CloseFd(fd);
            continue;
        }
#endif
        m_fd = fd;
        return;
    }
}

void ResultsLock::LetGoOfFile() {
#ifdef _WIN32
    if (m_fd >= 0) {
        Unlock(m_fd);
        CloseFd(m_fd);
        m_fd = -1;
    }
#endif
}

void ResultsLock::Reopen() {
#ifdef _WIN32
    LetGoOfFile();
    Acquire(); // the lock file's lock is still held
#else
    if (m_fd >= 0 && StillNamed(m_fd, m_path)) {
        return; // nothing was put in its place
    }
    // The file in the place of the one locked is locked before that one is let go.
    const int previous = m_fd;
    m_fd = -1;
    Acquire();
    if (previous >= 0) {
        Unlock(previous);
        CloseFd(previous);
    }
#endif
}

ResultsLock::~ResultsLock() {
    if (m_fd >= 0) {
        Unlock(m_fd);
        CloseFd(m_fd);
    }
#ifdef _WIN32
    if (m_lockFile != nullptr) {
        OVERLAPPED where{};
        ::UnlockFileEx(static_cast<HANDLE>(m_lockFile), 0, 1, 0, &where);
        ::CloseHandle(static_cast<HANDLE>(m_lockFile));
    }
#endif
}

std::optional<FileIdentity> ResultsLock::Identity() const {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(HandleOf(m_fd), &information) == 0) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber,
                        (std::uint64_t{information.nFileIndexHigh} << 32) |
                            information.nFileIndexLow};
#else
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
#endif
}

std::optional<std::uint64_t> ResultsLock::Size() const {
#ifdef _WIN32
    struct _stat64 status {};
    if (::_fstat64(m_fd, &status) != 0) {
        return std::nullopt;
    }
#else
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        return std::nullopt;
    }
#endif
    return static_cast<std::uint64_t>(status.st_size);
}

namespace {

// Appends the bytes from `offset` on to `text`, at most `most` of them.
void ReadInto(int fd, std::uint64_t offset, std::size_t most, std::string& text) {
    char block[1 << 16];
    std::size_t read = 0;
    while (read < most) {
        errno = 0;
        const std::size_t want = std::min(sizeof block, most - read);
        const long long n = ReadAt(fd, block, want, offset);
        if (n < 0) {
            throw std::runtime_error("cannot read it (" + Reason(errno) + ")");
        }
        if (n == 0) {
            return;
        }
        text.append(block, static_cast<std::size_t>(n));
        read += static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

} // namespace

std::string ResultsLock::ReadFrom(std::uint64_t offset) const {
    std::string text;
    if (const std::optional<std::uint64_t> size = Size(); size && *size > offset) {
        text.reserve(static_cast<std::size_t>(*size - offset)); // one allocation, no doubling
    }
    ReadInto(m_fd, offset, std::string::npos, text);
    return text;
}

std::string ResultsLock::ReadFrom(std::uint64_t offset, std::size_t most) const {
    std::string text;
    ReadInto(m_fd, offset, most, text);
    return text;
}

} // namespace rtu::check
