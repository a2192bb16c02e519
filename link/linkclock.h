#pragma once

#include <chrono>
#include <thread>

namespace rtu {

// The time the link logic reads and the waits it makes. The window and the check run on the
// steady clock; the fuzzers give the receive poll and the master's transaction a clock of their
// own, so that a line's timing can be chosen byte by byte and a run takes no real time.
class LinkClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LinkClock() = default;
    virtual Clock::time_point Now() = 0;
    virtual void Sleep(Clock::duration duration) = 0;
};

class SteadyLinkClock final : public LinkClock {
public:
    Clock::time_point Now() override { return Clock::now(); }
    void Sleep(Clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace rtu
