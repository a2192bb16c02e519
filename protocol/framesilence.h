#pragma once

#include <chrono>

namespace rtu {

// The silence that ends a Modbus RTU frame at `baud` with `bitsPerCharacter` (start, data,
// parity and stop bits): 3.5 character times, rounded up, and at least 1.75 ms above 19200 baud
// as the serial line guide sets it (shorter would be less than UARTs and drivers can keep).
// The master waits it before a request and after an answer; the virtual module frames by it.
std::chrono::microseconds RtuFrameSilence(int baud, double bitsPerCharacter);

} // namespace rtu
