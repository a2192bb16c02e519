/*
 * Offers the simulator's serial line as a pseudo-terminal, optionally under a fixed link name. The
 * port reads and writes the master end, and the tool opens the slave by its device path or the
 * link. The port also keeps the slave open itself: this stops the master from failing when the
 * tool closes its end, and lets PeerSetTo read the line settings the tool has made. Hangup closes
 * both ends, and the destructor removes the link first.
 */
#include "sim/ptyport.h"

#include "link/posixtermios.h"
#include "link/serialcomm.h"
#include "link/ttylinerate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace rtu::sim {
namespace {

constexpr auto kWriteStall = std::chrono::milliseconds(1000);

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void PointLinkAt(const std::string& linkPath, const std::string& target) {
    struct stat st {};
    // lstat looks at the link itself and not at its target, so a link left pointing at a vanished
    // device may be replaced. A path that does not exist passes as well.
    if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        throw std::runtime_error(linkPath + " exists and is not a link; not replacing it");
    }
    // Made aside and renamed over the old one, so the name never points nowhere.
    const std::string temporary = linkPath + ".new" + std::to_string(getpid());
    // symlink fails when the name exists, so a leftover of the same name is removed first.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
        throw SystemError("cannot create " + temporary);
    }
    if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
        unlink(temporary.c_str());
        throw SystemError("cannot create " + linkPath);
    }
}

} // namespace

PtyPort::PtyPort(const std::string& linkPath, const LineTiming& timing) : m_linkPath(linkPath) {
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        throw SystemError("cannot create a pseudo-terminal");
    }
    // Close-on-exec keeps a program started from this process from holding the ends open after
    // Hangup.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // Send relies on this: with a full queue, write returns EAGAIN instead of blocking, and the
    // stall limit can take effect.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Raw from the start: no echo or line editing before the tool sets the line up.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    // The pty runs at no real rate; a standard constant only makes the rate readable on the tool's
    // side.
    const speed_t speed = StandardSpeed(timing.baud);
    // B0 would ask for a hang-up rather than set a rate, so 9600 is used in its place.
    cfsetspeed(&tio, speed == B0 ? B9600 : speed);
    tcsetattr(m_slave, TCSANOW, &tio);
    m_devicePath = ttyname(m_slave) ? ttyname(m_slave) : "";
    if (!m_linkPath.empty()) {
        try {
            PointLinkAt(m_linkPath, m_devicePath);
        } catch (...) {
            // The destructor does not run for a constructor that throws, so both ends are closed
            // here.
            close(m_master);
            close(m_slave);
            throw;
        }
    }
}

PtyPort::~PtyPort() {
    if (!m_linkPath.empty()) {
        char target[256] = {};
        const ssize_t n = readlink(m_linkPath.c_str(), target, sizeof target - 1);
        // The link is removed only while it still points at this device; another process may have
        // pointed it elsewhere since. readlink adds no terminator, so the length comes from `n`.
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == m_devicePath) {
            unlink(m_linkPath.c_str());
        }
    }
    Hangup();
}

void PtyPort::Hangup() {
    if (m_slave >= 0) {
        close(m_slave);
        // The -1 marks the end as closed, so the destructor's call after an earlier Hangup closes
        // nothing twice, and PeerSetTo sees that there is no slave to ask.
        m_slave = -1;
    }
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}

ByteString PtyPort::Receive(std::chrono::microseconds wait) {
    pollfd pfd{m_master, POLLIN, 0};
    // Rounded up to whole milliseconds: 1 microsecond waits 1 ms and 1500 wait 2. Rounding down
    // would turn short waits into no wait at all.
    const int ms = static_cast<int>((wait.count() + 999) / 1000);
    if (poll(&pfd, 1, ms) <= 0 || !(pfd.revents & POLLIN)) {
        return {};
    }
    char buffer[4096];
    const ssize_t n = read(m_master, buffer, sizeof buffer);
    if (n > 0) {
        return ByteString(buffer, static_cast<std::size_t>(n));
    }
    // Nothing to read, or a signal cut the call short: neither is a failure, and the caller sees
    // an empty result as after a timeout.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return {};
    }
    throw EDeviceError("The pseudo-terminal has gone away.", true);
}

void PtyPort::Send(const ByteString& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so `done` marks where the next attempt goes on.
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw EDeviceError("Unable to write to the pseudo-terminal.", true);
        }
        // Nobody is reading the other end and its queue is full: the reply is lost, as on a
        // line with no listener.
        pollfd pfd{m_master, POLLOUT, 0};
        // The limit holds for each wait, not for the whole reply; room in the queue starts another
        // attempt. Bytes already written stay written when the rest is given up.
        if (poll(&pfd, 1, static_cast<int>(kWriteStall.count())) <= 0) {
            return;
        }
    }
}

std::string PtyPort::Describe() const {
    return m_linkPath.empty() ? m_devicePath : m_linkPath + " (" + m_devicePath + ")";
}

bool PtyPort::PeerSetTo(const LineSetting& setting) const {
    termios tio{};
    // When the settings cannot be read or the format is not three characters long, the answer is
    // true, so a doubtful case does not silence the module.
    if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0 || setting.format.size() != 3) {
        return true;
    }
    const bool twoStopBits = (tio.c_cflag & CSTOPB) != 0;
    const bool odd = (tio.c_cflag & PARODD) != 0;
    // Only the rate, the stop bits and odd parity are compared, so 8N1 and 8E1 count as the same
    // setting here, while 8O1 differs from both.
    return TtyLineRate(m_slave) == setting.baud && twoStopBits == (setting.format[2] == '2') &&
           odd == (setting.format[1] == 'O');
}

} // namespace rtu::sim
