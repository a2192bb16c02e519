#pragma once

#include "link/exchangetracker.h"

#include <chrono>

namespace rtu {

// Keeps the automatic reading off a line that is still carrying the last read-all exchange. On a
// slow half-duplex line (RS-485 below 2400 baud) a status reply outlasts the 500 ms between two
// automatic requests, and a request sent into it collides with it. When the line is free is the
// exchange tracker's reckoning, so the pacing and the no-answer deadline agree.
class LinePacing {
public:
    using Clock = ExchangeTracker::Clock;

    explicit LinePacing(const ExchangeTracker& exchanges) : m_exchanges(exchanges) {}

    // True while the last read-all exchange (request, silence, status reply, silence at the
    // line's rate and format) can still be on the wire.
    bool Busy(Clock::time_point now) const;

private:
    const ExchangeTracker& m_exchanges;
};

} // namespace rtu
