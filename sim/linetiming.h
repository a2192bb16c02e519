#pragma once

#include <chrono>

namespace rtu::sim {

using Micros = std::chrono::microseconds;

// Character timing of a serial line: start bit, data bits, parity, stop bits.
struct LineTiming {
    int baud = 9600;
    int bitsPerChar = 10; // 8N1

    Micros CharTime() const { return Micros(1'000'000LL * bitsPerChar / baud); }

    // The silence that ends an RTU frame: 3.5 characters, and a fixed 1.75 ms above 19200 baud
    // as the Modbus serial line guide sets it.
    Micros FrameSilence() const {
        constexpr auto kFastLineSilence = Micros(1750);
        return baud > 19200 ? kFastLineSilence : CharTime() * 7 / 2;
    }
};

} // namespace rtu::sim
