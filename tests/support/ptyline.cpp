/*
 * Opens a pseudo-terminal pair and plays the far end of the line through its master. The
 * constructor makes the line raw and the master non-blocking; TakeSent() relies on the latter to
 * return once nothing is queued.
 */
#include "ptyline.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

PtyLine::PtyLine() {
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    termios raw{};
    tcgetattr(m_slave, &raw);
    // Without raw mode the tty would echo replies and translate or hold back control bytes.
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyLine::~PtyLine() {
    if (m_master >= 0) {
        close(m_master);
        close(m_slave);
    }
}

rtu::ByteString PtyLine::TakeSent() {
    rtu::ByteString sent;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            sent.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return sent;
        }
    }
}

void PtyLine::Reply(const rtu::ByteString& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        // A write may take only part of the bytes; a full buffer or an interrupt means another
        // try, another error gives up.
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}
