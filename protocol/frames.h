#pragma once

#include "bytes.h"

#include <chrono>
#include <cstdint>

namespace rtu {

enum class RelayState { Off = 0, On = 1 };

// Function 3, registers 0..23, for the low byte of the slave address.
ByteString ReadAllRequest(std::int32_t slaveAddress);

// Function 16 writing register 19 + relay (relay 1..4) with 1 or 0.
ByteString RelayCommand(std::int32_t slaveAddress, int relay, RelayState state);

// The module's own link-mode frames (outside Modbus); byte 9 is the sum of bytes 1..8.
const ByteString& LocalModeFrame();
const ByteString& DataCenterModeFrame();
// The module takes a mode frame and needs this pause before the next frame.
inline constexpr auto kModeSwitchPause = std::chrono::milliseconds(500);

} // namespace rtu
