#include "link/localserial.h"
#include "link/posixtermios.h"
#include "link/serialcomm.h"
#include "link/ttylinerate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <unistd.h>

namespace rtu {

namespace {

// One wait for a stalled write; the whole send is bounded by the output time-out.
constexpr auto kWriteSliceLimit = std::chrono::milliseconds(1000);

// Where Windows says "COM3", the operator here types "ttyUSB0" (a name under /dev) or a full path.
std::string DevicePath(const std::string& deviceName) {
    if (deviceName.front() == '/') {
        return deviceName;
    }
    return "/dev/" + deviceName;
}

bool IsDeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

EDeviceError SystemError(const char* what, int error) {
    return EDeviceError(SystemErrorMessage(what, error, std::strerror(error)), IsDeviceGone(error));
}

// What a path that is no port is instead.
std::string KindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return "a regular file";
    }
    if (S_ISDIR(status.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "a pipe";
    }
    if (S_ISSOCK(status.st_mode)) {
        return "a socket";
    }
    if (S_ISBLK(status.st_mode)) {
        return "a block device";
    }
    return "no terminal device";
}

// Serial devices belong to a group (dialout on Debian) whose members may open them.
std::string GroupOf(const struct stat& status) {
    std::array<char, 1024> buffer{};
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->gr_name;
    }
    return "dialout";
}

OpenFailure Refused(OpenFailureKind kind, std::string text, std::string group = {}) {
    return {kind, std::move(text), std::move(group)};
}

OpenFailure OpenRefusal(int error, const std::string& path, const struct stat& status) {
    switch (error) {
    case EACCES:
    case EPERM: {
        std::string group = GroupOf(status);
        return Refused(OpenFailureKind::NoPermission,
                       "no permission to open it: the port belongs to the group " + group +
                           "; add the user to it (sudo usermod -aG " + group +
                           " \"$USER\") and log in again",
                       group);
    }
    case EBUSY:
        return Refused(OpenFailureKind::InUse, "in use by another program");
    case ENXIO:
    case ENODEV:
        return Refused(OpenFailureKind::NoSuchPort, "no such port (no device behind " + path + ")");
    default:
        return Refused(OpenFailureKind::Other, std::strerror(error));
    }
}

// What stat() says of a port's path: why it is no port, if it is not one.
OpenFailure StatRefusal(const std::string& path, struct stat& status) {
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR
                   ? Refused(OpenFailureKind::NoSuchPort,
                             "no such port (" + path + " does not exist)")
                   : Refused(OpenFailureKind::Other, path + ": " + std::strerror(error));
    }
    if (!S_ISCHR(status.st_mode)) {
        return Refused(OpenFailureKind::NotASerialPort,
                       "not a serial port (" + path + " is " + KindOf(status) + ")");
    }
    return {};
}

class PosixSerialBackend : public SerialBackend {
public:
    ~PosixSerialBackend() override { Close(); }

    bool Open(const std::string& deviceName) override {
        m_openFailure = {};
        if (deviceName.empty()) {
            m_openFailure = Refused(OpenFailureKind::NoSuchPort, "no port named");
            return false;
        }
        if (m_fd >= 0) {
            m_openFailure = Refused(OpenFailureKind::Other, "already open");
            return false;
        }
        const std::string path = DevicePath(deviceName);
        // Only a serial device is a port. A regular file, a FIFO or a socket is not even opened
        // (frames would go into the file); /dev/null and /dev/zero are character devices but no
        // terminals (a read of /dev/zero never ends).
        struct stat status {};
        m_openFailure = StatRefusal(path, status);
        if (m_openFailure.kind != OpenFailureKind::None) {
            return false;
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            m_openFailure = OpenRefusal(errno, path, status);
            return false;
        }
        if (::isatty(fd) == 0) {
            ::close(fd);
            m_openFailure = Refused(OpenFailureKind::NotASerialPort,
                                    "not a serial port (" + path + " is no terminal device)");
            return false;
        }
        const bool pseudo = IsPseudoTerminal(fd);
        if (InUseElsewhere(fd, pseudo)) {
            ::close(fd);
            m_openFailure = Refused(OpenFailureKind::InUse, "in use by another program");
            return false;
        }
        if (pseudo) {
            // A pseudo-terminal keeps its exclusive flag while its other end is open, so a
            // program killed with the flag set (kill -9) would leave it "in use" for good. The
            // flock alone, which the kernel drops with the process, guards it; a flag found
            // without a holder of the flock is such a leftover and is cleared.
            ::ioctl(fd, TIOCNXCL);
        } else {
            // Keeps out later opens by non-root users; root passes TIOCEXCL, so the two checks
            // above are what stop a second instance of this tool. A real device drops the flag
            // when its last user closes it, a killed one included.
            ::ioctl(fd, TIOCEXCL);
        }
        m_fd = fd;
        return true;
    }

    void Apply(const LineSettings& settings) override {
        struct termios tio {};
        if (::tcgetattr(m_fd, &tio) != 0) {
            throw EDeviceError(kUnableToUpdateDcb);
        }
        ConfigureRawTermios(tio, settings.dataControl);
        const speed_t speed = StandardSpeed(settings.baud);
        if (speed != B0 && ::cfsetspeed(&tio, speed) != 0) {
            throw EDeviceError(kUnableToUpdateDcb);
        }
        if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
            throw EDeviceError(kUnableToUpdateDcb);
        }
        if (speed == B0 && !SetTtyLineRate(m_fd, settings.baud)) {
            throw EDeviceError(kUnableToUpdateDcb);
        }
        // No handshake: DTR and RTS off. Lines a driver lacks (a pty has none) are no error.
        int lines = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(m_fd, TIOCMBIC, &lines);
        // The kernel sizes its own queues; what is left of buffers is emptying them.
        if (settings.buffers.InputSize <= 0 || ::tcflush(m_fd, TCIOFLUSH) != 0) {
            throw EDeviceError(kUnableToUpdateBuffers);
        }
        m_inputSize = static_cast<std::size_t>(settings.buffers.InputSize);
    }

    void Close() override {
        if (m_fd < 0) {
            return;
        }
        ::ioctl(m_fd, TIOCNXCL); // the tty may outlive this descriptor (a pty's other end)
        ::close(m_fd);           // also drops the flock
        m_fd = -1;
    }

    bool IsOpen() const override { return m_fd >= 0; }
    OpenFailure LastOpenFailure() const override { return m_openFailure; }

    bool Write(const ByteString& bytes, std::chrono::milliseconds timeout) override {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + timeout;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                throw SystemError(kUnableToWrite, errno);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= std::chrono::milliseconds(0)) {
                return false;
            }
            struct pollfd pfd {
                m_fd, POLLOUT, 0
            };
            const int wait = static_cast<int>(std::min(left, kWriteSliceLimit).count()) + 1;
            if (::poll(&pfd, 1, wait) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                throw SystemError(kUnableToWrite, EIO);
            }
        }
        return true;
    }

    // At most an input buffer's worth, as a driver's input queue would hold: a line that keeps
    // delivering (or a device that never runs dry) cannot keep one read going.
    ByteString ReadQueued() override {
        ByteString queued;
        std::array<char, 4096> chunk{};
        while (queued.size() < m_inputSize) {
            const std::size_t want = std::min(chunk.size(), m_inputSize - queued.size());
            const ssize_t n = ::read(m_fd, chunk.data(), want);
            if (n > 0) {
                queued.append(chunk.data(), static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) {
                // End of file on a tty in this mode means it has hung up: the device is gone.
                throw SystemError(kUnableToRead, ENODEV);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return queued;
            }
            throw SystemError(kUnableToRead, errno);
        }
        return queued;
    }

private:
    static bool InUseElsewhere(int fd, bool pseudo) {
#ifdef TIOCGEXCL
        // Set by another holder of the same tty, whatever name it was opened by. On a
        // pseudo-terminal it may outlive its holder: there the flock decides.
        int exclusive = 0;
        if (!pseudo && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
            return true;
        }
#endif
        return ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    }

    // The slave end of a Unix 98 pseudo-terminal (/dev/pts/N): majors 136 to 143 on Linux.
    static bool IsPseudoTerminal(int fd) {
#ifdef __linux__
        constexpr unsigned kFirstPtsMajor = 136;
        constexpr unsigned kPtsMajors = 8;
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            return false;
        }
        const unsigned device = major(status.st_rdev);
        return device >= kFirstPtsMajor && device < kFirstPtsMajor + kPtsMajors;
#else
        (void)fd;
        return false;
#endif
    }

    int m_fd = -1;
    std::size_t m_inputSize = TBuffers{}.InputSize;
    OpenFailure m_openFailure;
};

} // namespace

OpenFailure LocalPortAbsence(const std::string& deviceName) {
    if (deviceName.empty()) {
        return Refused(OpenFailureKind::NoSuchPort, "no port named");
    }
    struct stat status {};
    return StatRefusal(DevicePath(deviceName), status);
}

std::unique_ptr<SerialBackend> MakeLocalSerialBackend() {
    return std::make_unique<PosixSerialBackend>();
}

} // namespace rtu
