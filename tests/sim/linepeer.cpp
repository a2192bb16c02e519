/*
 * Plays the requesting side of a serial line: it sends raw bytes and gathers the answer in timed
 * pieces. Exchange is Send followed by Collect, with the pieces joined and their times dropped.
 */
#include "linepeer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

LinePeer::LinePeer(const std::string& path) {
    // O_NOCTTY keeps the line from becoming the test's controlling terminal; O_NONBLOCK keeps open
    // from waiting for a carrier.
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0) {
        termios tio{};
        tcgetattr(m_fd, &tio);
        // Without raw mode the terminal layer could echo bytes or translate them, such as CR to
        // LF, and spoil binary frames.
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
}

LinePeer::~LinePeer() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void LinePeer::Send(const rtu::ByteString& bytes) {
    if (write(m_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("short write to the module's line");
    }
}

std::vector<LinePeer::Piece> LinePeer::Collect(std::size_t expected,
                                               std::chrono::milliseconds quiet) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::vector<Piece> pieces;
    std::size_t total = 0;
    while (total < expected) {
        pollfd pfd{m_fd, POLLIN, 0};
        // The full quiet time starts anew for each piece, so a slow reply may take longer than
        // that in total.
        if (poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0 || !(pfd.revents & POLLIN)) {
            break;
        }
        char buffer[512];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        pieces.push_back(
            {std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start),
             rtu::ByteString(buffer, static_cast<std::size_t>(n))});
        total += static_cast<std::size_t>(n);
    }
    return pieces;
}

rtu::ByteString LinePeer::Exchange(const rtu::ByteString& request, std::size_t expected,
                                   std::chrono::milliseconds quiet) {
    Send(request);
    rtu::ByteString all;
    for (const Piece& p : Collect(expected, quiet)) {
        all += p.bytes;
    }
    return all;
}
