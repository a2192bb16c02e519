#pragma once

#include "sim/registerbank.h"
#include "sim/spread.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

namespace rtu::sim {

using Seconds = std::chrono::duration<double>;

struct SignalSettings {
    // A channel given a value stays at it; the others move.
    std::array<std::optional<float>, kAnalogInputs> fixedAnalog;
    std::array<std::optional<std::uint16_t>, kDigitalInputs> fixedInput;
    bool still = false; // nothing moves: analog channels at their resting values, inputs at 0
    std::uint32_t seed = 5093;
    SpreadSettings spread; // drift and scatter on chosen analog inputs (none by default)
};

struct SignalSample {
    std::array<float, kAnalogInputs> analog{};
    std::array<std::uint16_t, kDigitalInputs> inputs{};
};

// The field the module is wired to: slow waves within 0..20 with a little noise on the analog
// inputs, digital inputs that flip every few seconds. Deterministic for a seed and a sequence
// of sample times.
class LiveSignals {
public:
    explicit LiveSignals(SignalSettings settings = {});

    // `at` is the time since the module started; calls must not go back in time.
    SignalSample Sample(Seconds at);

    // A check begins on the next module tested: the drift takes its next step.
    void ModuleBegins() { m_spread.ModuleBegins(); }

    // The value a moving channel rests at when nothing moves (--still).
    static float RestingValue(int channel);

private:
    float MovingAnalog(int channel, double t);

    SignalSettings m_settings{};
    std::mt19937 m_random{};
    std::array<std::uint16_t, kDigitalInputs> m_inputs{};
    std::array<double, kDigitalInputs> m_nextFlip{};
    Spread m_spread;
};

} // namespace rtu::sim
