/*
 * Makes up the signals the simulated module measures, one sample per call. Sample takes each
 * analog channel from its fixed value, its resting value or a moving wave, then passes it through
 * the spread; the inputs flip at times drawn beforehand. Noise and hold times share one random
 * generator, so the sequence of calls decides the values drawn.
 */
#include "sim/livesignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rtu::sim {
namespace {

constexpr double kFullScale = 20.0;
constexpr double kNoise = 0.05; // a real 4..20 mA input never reads perfectly still
// Inputs hold each state for a few seconds so that an operator sees the LEDs change.
constexpr double kShortestHold = 2.0;
constexpr double kLongestHold = 12.0;

double HoldTime(std::mt19937& random) {
    return std::uniform_real_distribution<double>(kShortestHold, kLongestHold)(random);
}

} // namespace

// The spread gets the next seed, so its random numbers do not repeat those of the noise and the
// hold times.
LiveSignals::LiveSignals(SignalSettings settings)
    : m_settings(settings), m_random(settings.seed), m_spread(settings.spread, settings.seed + 1) {
    for (auto& flip : m_nextFlip) {
        flip = HoldTime(m_random);
    }
}

float LiveSignals::RestingValue(int channel) {
    return static_cast<float>(2.0 + 2.0 * channel);
}

float LiveSignals::MovingAnalog(int channel, double t) {
    // Each channel has its own period (20..55 s) and phase, so the eight gauges never move in step.
    const double period = 20.0 + 5.0 * channel;
    const double phase = 0.7 * channel;
    const double wave = std::sin(2.0 * std::numbers::pi * t / period + phase);
    const double ripple = 0.15 * std::sin(2.0 * std::numbers::pi * t / 3.1 + channel);
    const double noise = std::uniform_real_distribution<double>(-kNoise, kNoise)(m_random);
    // The swing shrinks as the resting value rises: channel 0 moves 7 around 2 and is cut off at
    // 0, while channel 7 moves 3.5 around 16 and stays below 20.
    const double value = RestingValue(channel) + (7.0 - 0.5 * channel) * wave + ripple + noise;
    return static_cast<float>(std::clamp(value, 0.0, kFullScale));
}

SignalSample LiveSignals::Sample(Seconds at) {
    const double t = at.count();
    SignalSample sample;
    for (int ch = 0; ch < kAnalogInputs; ++ch) {
        const auto& fixed = m_settings.fixedAnalog[static_cast<std::size_t>(ch)];
        if (fixed) {
            sample.analog[static_cast<std::size_t>(ch)] = *fixed;
        } else if (m_settings.still) {
            sample.analog[static_cast<std::size_t>(ch)] = RestingValue(ch);
        } else {
            sample.analog[static_cast<std::size_t>(ch)] = MovingAnalog(ch, t);
        }
        // Fixed and resting values go through the spread too, and after the clamp in MovingAnalog.
        sample.analog[static_cast<std::size_t>(ch)] =
            m_spread.Applied(ch, sample.analog[static_cast<std::size_t>(ch)]);
    }
    for (std::size_t i = 0; i < kDigitalInputs; ++i) {
        if (!m_settings.still) {
            // A long gap between samples may cover several flips, hence the loop. Each hold is
            // added to the last flip time, not to `t`, so the sampling rate does not stretch the
            // holds.
            while (m_nextFlip[i] <= t) {
                m_inputs[i] = m_inputs[i] ? 0 : 1;
                m_nextFlip[i] += HoldTime(m_random);
            }
        }
        // A fixed input hides the flipping state, which keeps running underneath and uses the same
        // random draws.
        sample.inputs[i] = m_settings.fixedInput[i].value_or(m_inputs[i]);
    }
    return sample;
}

} // namespace rtu::sim
