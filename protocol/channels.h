#pragma once

namespace rtu {

// The module's channels: every layer that sizes, walks or names them takes these.
inline constexpr int kAnalogInputs = 8;  // AIN0..AIN7
inline constexpr int kDigitalInputs = 4; // DI0..DI3
inline constexpr int kRelays = 4;        // DO1..DO4

} // namespace rtu
