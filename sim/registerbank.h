#pragma once

#include "protocol/channels.h"

#include <array>
#include <cstdint>

namespace rtu::sim {

// The module's 24 holding registers, in the order of the status reply.
inline constexpr int kRegisterCount = 24;
inline constexpr int kFirstInputRegister = 16;
inline constexpr int kFirstRelayRegister = 20;

class RegisterBank {
public:
    std::uint16_t Get(int reg) const { return m_registers.at(static_cast<std::size_t>(reg)); }
    void Set(int reg, std::uint16_t value) {
        m_registers.at(static_cast<std::size_t>(reg)) = value;
    }

    // AIN0..AIN7: an IEEE 754 single in two registers, the high half in the lower register.
    void SetAnalog(int channel, float value);
    float Analog(int channel) const;

    // DI0..DI3 (registers 16..19) and relays 1..4 (registers 20..23).
    void SetInput(int input, std::uint16_t value) { Set(kFirstInputRegister + input, value); }
    void SetRelay(int relay, std::uint16_t value) { Set(kFirstRelayRegister + relay - 1, value); }
    std::uint16_t Relay(int relay) const { return Get(kFirstRelayRegister + relay - 1); }

private:
    std::array<std::uint16_t, kRegisterCount> m_registers{};
};

} // namespace rtu::sim
