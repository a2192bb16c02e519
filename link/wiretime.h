#pragma once

#include <chrono>
#include <cstddef>

namespace rtu {

struct TDataControl;

// Time on the wire at a given line rate and character format, in microseconds so that fast
// lines do not round to zero. Used for the receive poll's collection cap, the gap the automatic
// reading leaves, and the no-answer deadline of an exchange.
class WireTime {
public:
    using Micros = std::chrono::microseconds;

    WireTime(int lineRate, double bitsPerCharacter);
    WireTime(int lineRate, const TDataControl& dataControl);

    Micros Character() const;
    Micros Bytes(std::size_t count) const;
    // The silence that ends a Modbus RTU frame: 3.5 character times.
    Micros FrameSilence() const;
    // A request of `requestBytes` and its reply of `replyBytes`, each followed by its silence.
    Micros Exchange(std::size_t requestBytes, std::size_t replyBytes) const;

private:
    int m_lineRate = 9600;
    double m_bitsPerCharacter = 10.0;
};

// The frame silence (protocol/framesilence) at the port's rate and character format.
std::chrono::microseconds RtuFrameSilence(int lineRate, const TDataControl& dataControl);

} // namespace rtu
