/*
 * Plays a module at the master end of a pseudo-terminal pair, for a port that opens the slave by
 * name. The master is non-blocking, so reads return at once and the waiting is done with poll()
 * against a deadline. Unplug() closes the master alone; the slave descriptor stays open until the
 * destructor.
 */
#include "ptymodule.h"

#include "link/ttylinerate.h"

#include <array>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyModule::PtyModule() {
    std::array<char, 128> name{};
    if (::openpty(&m_master, &m_slave, name.data(), nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = name.data();
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyModule::~PtyModule() {
    Unplug();
    if (m_slave >= 0) {
        ::close(m_slave);
    }
}

std::string PtyModule::SlaveName() const {
    // Drops the five characters of "/dev/", so "/dev/pts/3" gives "pts/3"; needs a pair that
    // opened, as an empty path makes substr throw.
    return m_slavePath.substr(std::string("/dev/").size());
}

// May return more than `count` bytes, as it takes all that is queued, or fewer once the time is
// up.
rtu::ByteString PtyModule::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    rtu::ByteString received;
    while (received.size() < count) {
        received += ReceiveQueued();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Checked after the read, so even a zero timeout collects what is already there.
        if (received.size() >= count || left.count() <= 0) {
            break;
        }
        struct pollfd pfd {
            m_master, POLLIN, 0
        };
        ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
    return received;
}

rtu::ByteString PtyModule::ReceiveQueued() {
    rtu::ByteString received;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t n = ::read(m_master, chunk.data(), chunk.size());
        // An empty queue shows as -1 with EAGAIN on the non-blocking master, which ends the loop
        // like any other failure.
        if (n <= 0) {
            return received;
        }
        received.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

void PtyModule::Send(const rtu::ByteString& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // Sleeps until the line has room again, 100 ms at most, before the rest is tried.
            struct pollfd pfd {
                m_master, POLLOUT, 0
            };
            ::poll(&pfd, 1, 100);
        }
    }
}

bool PtyModule::WaitUntilQueued(std::size_t count, std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int queued = 0; // the tty's input queue, which the port reads from as well
        // FIONREAD only counts the bytes, so the port still gets them all.
        if (::ioctl(m_slave, FIONREAD, &queued) == 0 && queued >= static_cast<int>(count)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        ::usleep(1000);
    }
}

void PtyModule::Unplug() {
    if (m_master >= 0) {
        ::close(m_master);
        // Lets the destructor call Unplug() again without closing the descriptor twice.
        m_master = -1;
    }
}

// Termios requests on the master side act on the slave: this is what the port's tty holds.
int PtyModule::LineRate() const {
    return rtu::TtyLineRate(m_master);
}

unsigned PtyModule::ControlFlags() const {
    struct termios tio {};
    ::tcgetattr(m_master, &tio);
    return static_cast<unsigned>(tio.c_cflag);
}
