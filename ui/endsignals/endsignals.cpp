/*
 * Carries a process signal out of the asynchronous handler and into the Qt event loop through a
 * non-blocking socket pair. The constructor makes the pair and its read notifier before it
 * installs the handler; the handler writes one byte per signal, and Drain turns the bytes into
 * numbered endRequested emissions. The handler finds the write end through a file-scope
 * descriptor, which is why two watchers cannot work side by side. On Windows the bodies are empty.
 */
#include "ui/endsignals/endsignals.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifndef _WIN32

namespace {

constexpr std::array kEndSignals{SIGINT, SIGTERM, SIGHUP};

// The handler can reach nothing but this.
volatile sig_atomic_t g_wakeFd = -1;

void OnEndSignal(int signal) {
    // write may change errno, and the handler can interrupt code that is about to read it, so the
    // old value is put back.
    const int saved = errno;
    const auto byte = static_cast<char>(signal);
    if (::write(g_wakeFd, &byte, 1) < 0) {
        // the pipe is full: the event loop has enough to wake for
    }
    errno = saved;
}

} // namespace

struct EndSignalWatcher::Previous {
    std::array<struct sigaction, kEndSignals.size()> actions{};
};

EndSignalWatcher::EndSignalWatcher(QObject* parent)
    : QObject(parent), m_previous(std::make_unique<Previous>()) {
    std::array<int, 2> fds{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds.data()) != 0) {
        return; // the signals keep their default action
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // Set before the handlers go in, so that a signal arriving at once finds a descriptor to write
    // to.
    g_wakeFd = m_writeFd;
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignalWatcher::Drain);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        ::sigaction(kEndSignals[i], nullptr, &m_previous->actions[i]);
        // One the program was started to ignore (nohup, a background job) stays ignored.
        if (m_previous->actions[i].sa_handler != SIG_IGN) {
            ::sigaction(kEndSignals[i], &action, nullptr);
        }
    }
}

EndSignalWatcher::~EndSignalWatcher() {
    if (m_writeFd < 0) {
        return;
    }
    // Restored before the descriptors close, or a late signal would write to a closed or reused
    // descriptor.
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        ::sigaction(kEndSignals[i], &m_previous->actions[i], nullptr);
    }
    g_wakeFd = -1;
    ::close(m_writeFd);
    ::close(m_readFd);
}

void EndSignalWatcher::Drain() {
    std::array<char, 64> bytes{};
    ssize_t n = 0;
    int received = 0;
    // Reads until the socket is empty. Two waiting signals may come as one read of 2 bytes and
    // still give two emissions.
    while ((n = ::read(m_readFd, bytes.data(), bytes.size())) > 0) {
        received += static_cast<int>(n);
    }
    for (int i = 0; i < received; ++i) {
        emit endRequested(++m_count);
    }
}

#else

struct EndSignalWatcher::Previous {};

EndSignalWatcher::EndSignalWatcher(QObject* parent) : QObject(parent) {}

EndSignalWatcher::~EndSignalWatcher() = default;

void EndSignalWatcher::Drain() {}

#endif
