// The far end of the serial line for the Windows test: a native Linux program that makes one
// pseudo-terminal per COM link in the Wine prefix and answers the test's commands on it.
//
//   ptypeer LINK...   e.g. ptypeer $WINEPREFIX/dosdevices/com55 $WINEPREFIX/dosdevices/com56
//
// Prints "ready" once every link is in place and runs until it is terminated. Commands are text
// lines ending in '\n'; the replies are text lines too:
//   PING               -> PONG
//   SETTINGS           -> the line as the pty has it, e.g. "19200 8E1" (rate, bits, parity, stop)
//   SEND n             -> n bytes, byte i being i mod 256
//   EXPECT hex...      -> READY; then takes that many raw bytes -> OK, or BAD i, or SHORT count
//   LATER ms           -> LATE, after ms milliseconds
//   STALL ms           -> STALLED; reads nothing for ms, then drops what comes until the line is
//                         quiet -> RESUMED
//   HANGUP             -> closes this pty's master and removes its link: the device is gone
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kExpectLimit = std::chrono::seconds(5);
// How late a LATER answer or an EXPECT verdict may come.
constexpr auto kTimerTick = std::chrono::milliseconds(10);
// The end of what a stalled writer had sent: this long without a byte.
constexpr auto kQuietLine = std::chrono::milliseconds(200);

struct Delayed {
    Clock::time_point due;
    std::string bytes;
};

struct Peer {
    std::string link;
    int master = -1;
    int slave = -1; // held open so the master never reads as hung up between the test's opens
    std::string line;
    std::optional<std::string> expected;
    std::string got;
    Clock::time_point expectDeadline;
    std::vector<Delayed> delayed;
    std::optional<Clock::time_point> stalledUntil;
    Clock::time_point lastByte;
};

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool MakeRaw(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB);
    tio.c_cflag |= CS8;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

std::string LineSettingsText(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return "ERROR";
    }
    int bits = 8;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        bits = 5;
        break;
    case CS6:
        bits = 6;
        break;
    case CS7:
        bits = 7;
        break;
    default:
        break;
    }
    char parity = 'N';
    if (tio.c_cflag & PARENB) {
        const bool odd = (tio.c_cflag & PARODD) != 0;
        parity = (tio.c_cflag & CMSPAR) ? (odd ? 'M' : 'S') : (odd ? 'O' : 'E');
    }
    const int stop = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return std::to_string(tio.c_ospeed) + " " + std::to_string(bits) + parity +
           std::to_string(stop);
}

std::optional<std::string> BytesFromHex(std::istringstream& words) {
    std::string bytes;
    std::string word;
    while (words >> word) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(word.c_str(), &end, 16);
        if (*end != '\0' || value > 0xFF) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

void Hangup(Peer& peer) {
    close(peer.master);
    close(peer.slave);
    peer.master = peer.slave = -1;
    unlink(peer.link.c_str());
}

void Command(Peer& peer, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "PING") {
        WriteAll(peer.master, "PONG\n");
    } else if (verb == "SETTINGS") {
        WriteAll(peer.master, LineSettingsText(peer.slave) + "\n");
    } else if (verb == "SEND") {
        std::size_t count = 0;
        words >> count;
        std::string bytes(count, '\0');
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<char>(i & 0xFF);
        }
        WriteAll(peer.master, bytes);
    } else if (verb == "EXPECT") {
        peer.expected = BytesFromHex(words);
        peer.got.clear();
        peer.expectDeadline = Clock::now() + kExpectLimit;
        WriteAll(peer.master, peer.expected ? "READY\n" : "ERROR\n");
    } else if (verb == "LATER") {
        long ms = 0;
        words >> ms;
        peer.delayed.push_back({Clock::now() + std::chrono::milliseconds(ms), "LATE\n"});
    } else if (verb == "STALL") {
        long ms = 0;
        words >> ms;
        peer.stalledUntil = Clock::now() + std::chrono::milliseconds(ms);
        peer.lastByte = Clock::now();
        WriteAll(peer.master, "STALLED\n");
    } else if (verb == "HANGUP") {
        Hangup(peer);
    } else {
        WriteAll(peer.master, "ERROR\n");
    }
}

void FinishExpect(Peer& peer) {
    const std::string& expected = *peer.expected;
    std::string verdict = "OK\n";
    if (peer.got.size() < expected.size()) {
        verdict = "SHORT " + std::to_string(peer.got.size()) + "\n";
    } else {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (peer.got[i] != expected[i]) {
                verdict = "BAD " + std::to_string(i) + "\n";
                break;
            }
        }
    }
    peer.expected.reset();
    WriteAll(peer.master, verdict);
}

void Receive(Peer& peer, const char* data, std::size_t size) {
    if (peer.stalledUntil) {
        peer.lastByte = Clock::now();
        return;
    }
    for (std::size_t i = 0; i < size && peer.master >= 0; ++i) {
        if (peer.expected) {
            peer.got.push_back(data[i]);
            if (peer.got.size() == peer.expected->size()) {
                FinishExpect(peer);
            }
        } else if (data[i] == '\n') {
            const std::string line = peer.line;
            peer.line.clear();
            Command(peer, line);
        } else {
            peer.line.push_back(data[i]);
        }
    }
}

void RunTimers(Peer& peer) {
    const auto now = Clock::now();
    if (peer.stalledUntil && now - std::max(peer.lastByte, *peer.stalledUntil) >= kQuietLine) {
        peer.stalledUntil.reset();
        peer.line.clear();
        WriteAll(peer.master, "RESUMED\n");
    }
    if (peer.expected && now >= peer.expectDeadline) {
        FinishExpect(peer);
    }
    for (auto it = peer.delayed.begin(); it != peer.delayed.end();) {
        if (now >= it->due) {
            WriteAll(peer.master, it->bytes);
            it = peer.delayed.erase(it);
        } else {
            ++it;
        }
    }
}

bool OpenPeer(Peer& peer) {
    peer.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (peer.master < 0 || grantpt(peer.master) != 0 || unlockpt(peer.master) != 0) {
        return false;
    }
    const char* slaveName = ptsname(peer.master);
    if (slaveName == nullptr) {
        return false;
    }
    peer.slave = open(slaveName, O_RDWR | O_NOCTTY);
    if (peer.slave < 0 || !MakeRaw(peer.slave)) {
        return false;
    }
    unlink(peer.link.c_str());
    return symlink(slaveName, peer.link.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Peer> peers;
    for (int i = 1; i < argc; ++i) {
        Peer peer;
        peer.link = argv[i];
        if (!OpenPeer(peer)) {
            std::fprintf(stderr, "ptypeer: cannot make a pty for %s: %s\n", argv[i],
                         std::strerror(errno));
            return 1;
        }
        peers.push_back(std::move(peer));
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Peer*> owners;
        for (Peer& peer : peers) {
            const bool reading = !peer.stalledUntil || Clock::now() >= *peer.stalledUntil;
            if (peer.master >= 0 && reading) {
                fds.push_back({peer.master, POLLIN, 0});
                owners.push_back(&peer);
            }
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(kTimerTick.count())) < 0 &&
            errno != EINTR) {
            return 1;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) {
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    Receive(*owners[i], buffer, static_cast<std::size_t>(n));
                }
            }
        }
        for (Peer& peer : peers) {
            if (peer.master >= 0) {
                RunTimers(peer);
            }
        }
    }
}
