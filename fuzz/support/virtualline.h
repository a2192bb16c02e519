#pragma once

#include "link/linkclock.h"
#include "link/serialcomm.h"
#include "protocol/bytes.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace fuzz {

using Clock = rtu::LinkClock::Clock;

// Time that passes only when the code under test sleeps or the fuzzer moves it on. A sleep may
// last longer than asked, as on a loaded machine: by the next of the oversleeps given, in turn.
class VirtualClock final : public rtu::LinkClock {
public:
    Clock::time_point Now() override { return m_now; }
    void Sleep(Clock::duration duration) override;

    void Advance(Clock::duration duration) { m_now += duration; }
    void SetOversleeps(std::vector<Clock::duration> oversleeps);
    // The sum of every oversleep so far.
    Clock::duration Overslept() const { return m_overslept; }
    long Sleeps() const { return m_sleeps; }

private:
    // Far from zero, so that no time of the run is the clock's epoch.
    Clock::time_point m_now = Clock::time_point{} + std::chrono::hours(1000);
    std::vector<Clock::duration> m_oversleeps;
    std::size_t m_nextOversleep = 0;
    Clock::duration m_overslept{};
    long m_sleeps = 0;
};

// One read that returned bytes: when, what, and when the first of them arrived.
struct LineRead {
    Clock::time_point at;
    rtu::ByteString bytes;
    Clock::time_point firstArrival;
};

// A serial device whose bytes arrive at chosen times, in the order given, as a real line delivers
// them; a read returns what has arrived, at most the input buffer's size. It can be unplugged.
class VirtualLine final : public rtu::SerialBackend {
public:
    explicit VirtualLine(VirtualClock& clock) : m_clock(clock) {}

    // `bytes` arrive at `at`, or after what is already on its way (one line, one order).
    void Arrive(const rtu::ByteString& bytes, Clock::time_point at);
    // From now on every transfer fails as a device gone away; a later open plugs it back in.
    void Unplug() { m_unplugged = true; }

    bool Open(const std::string& deviceName) override;
    void Apply(const rtu::LineSettings& settings) override;
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    bool Write(const rtu::ByteString& bytes, std::chrono::milliseconds timeout) override;
    rtu::ByteString ReadQueued() override;

    const std::vector<rtu::ByteString>& Written() const { return m_written; }
    // Every read that returned bytes, in order.
    const std::vector<LineRead>& Reads() const { return m_reads; }
    // Bytes that arrived and that no read has taken yet, and bytes still on their way.
    std::size_t Pending() const;
    // When the first byte of what is pending arrives; the clock's now when nothing is.
    Clock::time_point NextArrival() const;
    // When the last byte on its way arrives.
    Clock::time_point LastArrival() const { return m_lastArrival; }

private:
    struct Arrival {
        Clock::time_point at;
        rtu::ByteString bytes;
    };

    VirtualClock& m_clock;
    std::deque<Arrival> m_arrivals;
    Clock::time_point m_lastArrival{};
    std::size_t m_inputSize = 2048;
    bool m_open = false;
    bool m_unplugged = false;
    std::vector<rtu::ByteString> m_written;
    std::vector<LineRead> m_reads;
};

} // namespace fuzz
