// Measured harness: the receive poll on a line that never goes quiet. A device thread writes
// noise into a pseudo-terminal for the given time while the poll ticks as the window's receive
// timer does; printed are the ticks, the longest tick against its cap, the largest block, and
// the process's resident memory after the first second and at the end.
//
//   talkativeline [--seconds S] [--rate BAUD] [--bytes-per-second N]
//
// --bytes-per-second 0 (the default) floods the line as fast as the pty takes it.
#include "link/serialcomm.h"
#include "link/seriallink.h"
#include "linkdoubles.h"
#include "soakprocstat.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTickInterval = std::chrono::milliseconds(200);
constexpr auto kFirstSample = std::chrono::seconds(1);
constexpr std::size_t kNoiseChunk = 4096;
constexpr auto kFullQueuePause = std::chrono::microseconds(200);

long Milliseconds(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    int rate = 9600;
    long bytesPerSecond = 0;
    CLI::App app{"The receive poll on a line that never goes quiet, measured."};
    app.add_option("--seconds", seconds, "how long the line talks")->capture_default_str();
    app.add_option("--rate", rate, "the port's baud rate")->capture_default_str();
    app.add_option("--bytes-per-second", bytesPerSecond, "the device's pace; 0 floods")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    int master = -1;
    int slave = -1;
    std::array<char, 128> name{};
    if (::openpty(&master, &slave, name.data(), nullptr, nullptr) != 0) {
        std::perror("talkativeline: openpty");
        return 3;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    rtu::SerialComm port;
    port.DeviceName = name.data();
    port.SetBaudRate(rtu::TBaudRate::brCustom);
    port.BaudValue = rate;
    port.Open();
    if (!port.Connected()) {
        std::fprintf(stderr, "talkativeline: %s does not open\n", name.data());
        return 3;
    }
    RecordingHost host; // keeps every log line, as the window's traffic log does up to its limit
    NullTargets targets;
    rtu::SerialLink link(port, host);

    std::atomic<bool> stop{false};
    std::thread device([&] {
        const std::string noise(kNoiseChunk, '\x55');
        // A paced device sends byte by byte, so the line is never quiet for a follow-up pause.
        const auto pause = bytesPerSecond > 0
                               ? std::chrono::microseconds(1'000'000LL / bytesPerSecond)
                               : std::chrono::microseconds(0);
        const std::size_t chunk = bytesPerSecond > 0 ? 1 : kNoiseChunk;
        while (!stop) {
            // A full queue drops the noise: the device does not wait for the reader.
            const ssize_t written = ::write(master, noise.data(), chunk);
            std::this_thread::sleep_for(written > 0 ? pause : kFullQueuePause);
        }
    });

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    Clock::duration longest{};
    long ticks = 0;
    ProcSample first{};
    bool sampled = false;
    while (Clock::now() < end) {
        const auto tickStart = Clock::now();
        link.PollReceive(targets);
        longest = std::max(longest, Clock::now() - tickStart);
        ++ticks;
        if (!sampled && Clock::now() - start >= kFirstSample) {
            first = SampleProcess(::getpid());
            sampled = true;
        }
        std::this_thread::sleep_for(kTickInterval);
    }
    const ProcSample last = SampleProcess(::getpid());
    stop = true;
    device.join();

    std::printf("line: %d baud, device %s, %d s\n", rate,
                bytesPerSecond > 0 ? (std::to_string(bytesPerSecond) + " B/s").c_str() : "flooding",
                seconds);
    std::printf("ticks: %ld, longest %ld ms (cap %ld ms)\n", ticks, Milliseconds(longest),
                static_cast<long>(link.CollectionCap().count()));
    std::size_t longestLine = 0;
    for (const std::string& line : host.log) {
        longestLine = std::max(longestLine, line.size());
    }
    const std::size_t prefix = ReceivedLine("").size();
    const std::size_t largestBlock =
        longestLine > prefix ? (longestLine - prefix) / 3 : 0; // "XX " a byte
    std::printf("largest block: %zu bytes (input buffer %d)\n", largestBlock,
                port.Buffers.InputSize);
    std::printf("resident memory: %ld KiB after 1 s, %ld KiB at the end\n", first.rssKiB,
                last.rssKiB);
    ::close(slave);
    return 0;
}
