/*
 * Makes, uses and accepts TCP connections through one set of helpers that hides the differences
 * between Winsock and POSIX sockets. The sockets are non-blocking, so waiting is done in WaitFor
 * against a time limit, and a call that cannot proceed returns at once. Connect keeps the reason
 * for a failure in m_failure and returns false. Once connected, Send and ReceiveQueued throw an
 * EDeviceError marked as device lost when the connection breaks. The listener hands out accepted
 * sockets as the same connection type, tuned the same way.
 */
#include "link/tcpconnection.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace rtu {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
// INVALID_SOCKET has all bits set, so as an intptr_t it is -1, the same value as on POSIX.
constexpr std::intptr_t kNoSocket = static_cast<std::intptr_t>(INVALID_SOCKET);
constexpr int kSendFlags = 0;

// Winsock is started once for the program and left running until it ends.
void StartSockets() {
    // The initialiser of a local static runs on the first call and is guarded against threads
    // arriving together.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
// Must be read straight after the failing call, since a later socket call can overwrite the code.
int LastError() {
    return WSAGetLastError();
}
// Covers a send or receive that would have to wait as well as a connect still under way; Winsock
// reports the latter as WSAEWOULDBLOCK, POSIX as EINPROGRESS.
bool WouldBlock(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
bool Interrupted(int error) {
    return error == WSAEINTR;
}
bool ClosedByPeer(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
}
bool TimedOut(int error) {
    return error == WSAETIMEDOUT;
}
std::string ErrorText(int error) {
    switch (error) {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAEADDRINUSE:
        return "Address already in use";
    default:
        // A code without words of its own is shown by number, so 10022 reads "Winsock error
        // 10022".
        return "Winsock error " + std::to_string(error);
    }
}
void CloseSocket(std::intptr_t s) {
    ::closesocket(static_cast<Socket>(s));
}
void SetNonBlocking(Socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
constexpr int kRefused = WSAECONNREFUSED;
#else
using Socket = int;
constexpr std::intptr_t kNoSocket = -1;
constexpr int kSendFlags = MSG_NOSIGNAL; // a broken connection is an error, not a SIGPIPE

void StartSockets() {}
int LastError() {
    return errno;
}
bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}
bool Interrupted(int error) {
    return error == EINTR;
}
bool ClosedByPeer(int error) {
    return error == ECONNRESET || error == EPIPE;
}
bool TimedOut(int error) {
    return error == ETIMEDOUT;
}
std::string ErrorText(int error) {
    return std::strerror(error);
}
void CloseSocket(std::intptr_t s) {
    ::close(static_cast<Socket>(s));
}
// Non-blocking mode keeps connect, send and recv from outlasting the caller's time-out. The
// present flags are read first so that O_NONBLOCK is added to them, and FD_CLOEXEC keeps a program
// started by this one from inheriting the socket and holding the connection open.
void SetNonBlocking(Socket s) {
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
}
constexpr int kRefused = ECONNREFUSED;
#endif

// Keep-alive: first probe after 2 s of quiet, then every second, given up after 3 unanswered.
constexpr int kKeepAliveIdleSeconds = 2;
// An idle peer that has vanished is thus noticed after about 2 + 3 × 1 = 5 s, the same span as
// kLongestUnacknowledgedMs.
constexpr int kKeepAliveIntervalSeconds = 1;
constexpr int kKeepAliveProbes = 3;
// Sent bytes that the peer has not acknowledged after this end the connection (Linux).
constexpr unsigned int kLongestUnacknowledgedMs = 5000;

Socket AsSocket(std::intptr_t s) {
    return static_cast<Socket>(s);
}

void TuneConnection(Socket s) {
    // TCP_NODELAY sends a short frame at once instead of holding it back until earlier data is
    // acknowledged. The results of these calls are not looked at: an option the system refuses
    // leaves the connection usable with its default.
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
#ifdef _WIN32
    // This structure takes milliseconds, hence the factor 1000, and has no field for the number of
    // probes; kKeepAliveProbes is used in the other branch alone.
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = kKeepAliveIdleSeconds * 1000;
    values.keepaliveinterval = kKeepAliveIntervalSeconds * 1000;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
#else
    const int idle = kKeepAliveIdleSeconds;
    const int interval = kKeepAliveIntervalSeconds;
    const int probes = kKeepAliveProbes;
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#ifdef TCP_USER_TIMEOUT
    // Keep-alive probes only an idle connection; a request that the peer never acknowledges
    // would be sent again for a quarter of an hour.
    const unsigned int unacknowledged = kLongestUnacknowledgedMs;
    ::setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
#endif
#endif
}

// Waits for the socket to be readable (or writable); true when it is, false at the time-out.
bool WaitFor(Socket s, bool write, std::chrono::milliseconds wait) {
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Winsock reports a failed non-blocking connect in the exception set and not in the write set.
    // Without this set a refused connection would look like a time-out.
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(s, &errors);
    // Whole seconds and the rest in microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval tv{static_cast<long>(wait.count() / 1000),
               static_cast<long>(wait.count() % 1000) * 1000};
    const int n = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
    return n > 0;
#else
    // poll also reports errors and hang-ups that were not asked for. They count as ready, and the
    // caller learns the cause from its next call on the socket.
    struct pollfd pfd {
        s, static_cast<short>(write ? POLLOUT : POLLIN), 0
    };
    int n = 0;
    // A signal ends poll early with a negative result; without the repeat it would be taken for a
    // time-out.
    do {
        n = ::poll(&pfd, 1, static_cast<int>(wait.count()));
    } while (n < 0 && errno == EINTR);
    return n > 0;
#endif
}

EDeviceError LostError(const char* what, const std::string& why) {
    // The true sets DeviceLost, which separates a broken connection from an error on a port that
    // is still there. The text reads like "Unable to read from port. (the server HOST:PORT closed
    // the connection)".
    return EDeviceError(std::string(what) + " (" + why + ")", true);
}

// Frees the getaddrinfo result on each way out of Connect and Listen, exceptions included; after a
// failed lookup first is still null and nothing is freed.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr) {
            ::freeaddrinfo(first);
        }
    }
};

} // namespace

TcpConnection::~TcpConnection() {
    Close();
}

bool TcpConnection::IsOpen() const {
    // Tells whether a socket is held, not whether the peer is still there; a loss shows at the
    // next send or receive.
    return m_socket != kNoSocket;
}

void TcpConnection::Close() {
    if (m_socket != kNoSocket) {
        CloseSocket(m_socket);
        // Resetting the handle lets Close be called again, as the destructor does, without closing
        // a number the system may have given to another socket.
        m_socket = kNoSocket;
    }
}

bool TcpConnection::Connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    StartSockets();
    // A connection still held is dropped, so one object has at most one socket.
    Close();
    m_failure = {};
    // A colon in the host marks an IPv6 address, which needs brackets to keep its own colons apart
    // from the port: "x::y" with port 502 becomes "[x::y]:502".
    const bool ipv6 = host.find(':') != std::string::npos;
    m_peer = (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the lookup could list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList addresses;
    const int looked =
        ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses.first);
    if (looked != 0 || addresses.first == nullptr) {
        m_failure = {OpenFailureKind::UnknownHost, "unknown host '" + host + "'", {}};
        return false;
    }
    // The time-out starts after the name lookup and is shared by all addresses. If the first one
    // uses it up, a later one succeeds only if its connect completes at once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int lastError = 0;
    bool timedOut = false;
    for (addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
        const Socket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (AsSocket(kNoSocket) == s) {
            lastError = LastError();
            continue;
        }
        SetNonBlocking(s);
        int error = 0;
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            error = LastError();
            if (WouldBlock(error)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !WaitFor(s, true, left)) {
                    timedOut = true;
                    CloseSocket(s);
                    continue;
                }
                // Ready means that the attempt has ended, not that it succeeded. SO_ERROR gives
                // its result: 0 when connected, otherwise the error code.
                int soError = 0;
                socklen_t length = sizeof soError;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length);
                error = soError;
            }
        }
        if (error != 0) {
            lastError = error;
            CloseSocket(s);
            continue;
        }
        TuneConnection(s);
        // From here on the object owns the socket; those of the addresses tried before were closed
        // in the loop.
        m_socket = static_cast<std::intptr_t>(s);
        return true;
    }
    // A time-out is reported only if no address gave a real error. With one address timed out and
    // another refused, the operator reads "connection refused".
    if (timedOut && lastError == 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
        m_failure = {OpenFailureKind::ConnectTimedOut,
                     "no connection to " + m_peer + " within " + std::to_string(seconds) +
                         " s (connect timed out)",
                     {}};
    } else if (lastError == kRefused) {
        m_failure = {OpenFailureKind::ConnectionRefused,
                     "connection refused by " + m_peer + " (no server listening there)",
                     {}};
    } else {
        m_failure = {OpenFailureKind::Other,
                     "cannot connect to " + m_peer + ": " + ErrorText(lastError),
                     {}};
    }
    return false;
}

bool TcpConnection::Send(const ByteString& bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t done = 0;
    // One send may take part of the data: of 12 bytes it may accept 8, then done is 8 and the next
    // call offers the remaining 4. The deadline is checked only when the socket has no room, so
    // even a zero time-out makes one attempt.
    while (done < bytes.size()) {
        const auto n = ::send(AsSocket(m_socket), bytes.data() + done,
                              static_cast<int>(bytes.size() - done), kSendFlags);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int error = LastError();
        if (Interrupted(error)) {
            continue;
        }
        if (!WouldBlock(error)) {
            throw LostError(kUnableToWrite, BrokenText(error));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Some bytes may already have gone out by now; the result does not say how many.
            return false;
        }
        // The result can be ignored, because the loop tries send again and then finds room, an
        // error or the deadline passed.
        WaitFor(AsSocket(m_socket), true, left);
    }
    return true;
}

ByteString TcpConnection::ReceiveQueued(std::size_t most) {
    ByteString queued;
    std::array<char, 4096> chunk{};
    while (queued.size() < most) {
        // Keeps the total within most: for 5000 the reads ask for at most 4096 and then, if that
        // chunk came full, 904 bytes.
        const std::size_t want = std::min(chunk.size(), most - queued.size());
        const auto n = ::recv(AsSocket(m_socket), chunk.data(), static_cast<int>(want), 0);
        if (n > 0) {
            queued.append(chunk.data(), static_cast<std::size_t>(n));
            continue;
        }
        // Zero means that the peer has closed its side in an orderly way; an empty queue on an
        // open connection shows as a would-block error instead.
        if (n == 0) {
            if (!queued.empty()) {
                return queued; // the close is told at the next read, after these bytes
            }
            throw LostError(kUnableToRead, ClosedText());
        }
        const int error = LastError();
        if (Interrupted(error)) {
            continue;
        }
        if (WouldBlock(error)) {
            // The normal end: the queue is drained, and the result is empty if nothing had come.
            return queued;
        }
        // Bytes read before the error are handed over rather than lost with the exception.
        if (!queued.empty()) {
            return queued;
        }
        throw LostError(kUnableToRead, BrokenText(error));
    }
    return queued;
}

std::string TcpConnection::ClosedText() const {
    return "the server " + m_peer + " closed the connection";
}

std::string TcpConnection::BrokenText(int error) const {
    // A reset gets the same words as an orderly close. The time-out below is what the keep-alive
    // and unacknowledged-data limits of TuneConnection lead to when the peer goes silent.
    if (ClosedByPeer(error)) {
        return ClosedText();
    }
    if (TimedOut(error)) {
        return "the server " + m_peer +
               " stopped answering on the network (switched off or out of reach)";
    }
    return m_peer + ": " + ErrorText(error);
}

bool TcpConnection::WaitReadable(std::chrono::milliseconds wait) {
    // A closed or broken connection counts as readable too, so true does not promise bytes: the
    // ReceiveQueued that follows may throw.
    return WaitFor(AsSocket(m_socket), false, wait);
}

TcpListener::~TcpListener() {
    if (m_socket != kNoSocket) {
        CloseSocket(m_socket);
    }
}

void TcpListener::Listen(const std::string& host, int port) {
    StartSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With an empty host the lookup gets a null name, and this flag then yields the wildcard
    // address, which accepts clients on all interfaces. With a host given the flag has no effect.
    hints.ai_flags = AI_PASSIVE;
    AddressList addresses;
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints,
                      &addresses.first) != 0 ||
        addresses.first == nullptr) {
        throw std::runtime_error("unknown host '" + host + "'");
    }
    // Only the first address found is used, unlike in Connect, which tries them in turn.
    const addrinfo* a = addresses.first;
    const Socket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (AsSocket(kNoSocket) == s) {
        throw std::runtime_error("cannot make a socket: " + ErrorText(LastError()));
    }
#ifndef _WIN32
    // On POSIX this lets the port be bound again while old connections on it are still winding
    // down. On Windows the same option would allow sharing a port that is in use.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 || ::listen(s, 4) != 0) {
        // Saved before CloseSocket, which may change the last error.
        const int error = LastError();
        CloseSocket(static_cast<std::intptr_t>(s));
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 ErrorText(error));
    }
    // A client can vanish between the wait and the accept; accept then returns at once instead of
    // blocking past the caller's wait.
    SetNonBlocking(s);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
    // Read back from the socket because port 0 lets the system choose one. The field is in network
    // byte order: without ntohs, port 502 would read as 62977 on a little-endian machine.
    m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_socket = static_cast<std::intptr_t>(s);
}

std::unique_ptr<TcpConnection> TcpListener::Accept(std::chrono::milliseconds wait) {
    // Null stands both for no client within the wait and for a failed accept.
    if (!WaitFor(AsSocket(m_socket), false, wait)) {
        return nullptr;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const Socket s = ::accept(AsSocket(m_socket), reinterpret_cast<sockaddr*>(&peer), &length);
    if (AsSocket(kNoSocket) == s) {
        return nullptr;
    }
    // Set again here, since an accepted socket does not inherit non-blocking mode on every system,
    // and ReceiveQueued relies on it to return when the queue is empty.
    SetNonBlocking(s);
    TuneConnection(s);
    auto connection = std::make_unique<TcpConnection>();
    // The new connection now owns the socket and closes it in its destructor; the listener keeps
    // its own for further clients.
    connection->m_socket = static_cast<std::intptr_t>(s);
    connection->m_peer = "client";
    return connection;
}

} // namespace rtu
