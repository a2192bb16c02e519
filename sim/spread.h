#pragma once

#include "sim/registerbank.h"

#include <array>
#include <random>
#include <string>

namespace rtu::sim {

// A slow drift and a wider scatter on chosen analog inputs, so that the statistics have
// something to find: each module tested reads `drift` higher than the one before (a module
// begins when a check switches the module to local mode, as every check does first), and each
// reading carries normal noise of standard deviation `noise`.
struct SpreadSettings {
    std::array<double, kAnalogInputs> drift{}; // per module
    std::array<double, kAnalogInputs> noise{}; // standard deviation
};

// "AIN1:+0.001/module" (also "1:-0.002/module"); throws UsageError naming `option`.
void ParseDrift(const std::string& option, const std::string& text, SpreadSettings& spread);
// "AIN1:0.02"
void ParseNoise(const std::string& option, const std::string& text, SpreadSettings& spread);

// Applies the settings to the values of the modules in turn; its own random numbers, so that a
// module without spread moves as it always has for a seed.
class Spread {
public:
    Spread(SpreadSettings settings, unsigned seed) : m_settings(settings), m_random(seed) {}
    void ModuleBegins() { ++m_modules; }
    float Applied(int channel, float value);

private:
    SpreadSettings m_settings;
    std::mt19937 m_random;
    long m_modules = 0; // begun; the first reads as it is
};

} // namespace rtu::sim
