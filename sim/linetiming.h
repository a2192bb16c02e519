#pragma once

#include "protocol/framesilence.h"

#include <chrono>

namespace rtu::sim {

using Micros = std::chrono::microseconds;

// Character timing of a serial line: start bit, data bits, parity, stop bits.
struct LineTiming {
    int baud = 9600;
    int bitsPerChar = 10; // 8N1

    Micros CharTime() const { return Micros(1'000'000LL * bitsPerChar / baud); }

    // The silence that ends an RTU frame, as the master keeps it.
    Micros FrameSilence() const { return RtuFrameSilence(baud, bitsPerChar); }
};

} // namespace rtu::sim
