#pragma once

#include "link/wiretime.h"
#include "protocol/bytes.h"

#include <chrono>

namespace rtu {

// Keeps the automatic reading off a line that is still carrying the last read-all exchange. On a
// slow half-duplex line (RS-485 below 2400 baud) a status reply outlasts the 500 ms between two
// automatic requests, and a request sent into it collides with it.
class LinePacing {
public:
    using Clock = std::chrono::steady_clock;

    // A frame has just been written; a read-all request occupies the line for its whole exchange
    // (request, silence, status reply, silence) at the line's rate and format.
    void NoteSent(const ByteString& frame, const WireTime& wire, Clock::time_point now);
    // True while the last read-all exchange can still be on the wire.
    bool Busy(Clock::time_point now) const { return now < m_busyUntil; }

private:
    Clock::time_point m_busyUntil{};
};

} // namespace rtu
