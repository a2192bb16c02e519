/*
 * Reads the drift and noise options into per-channel settings, then shifts readings by them. Each
 * parser call fills one channel's slot, so a later option for the same channel replaces the
 * earlier one. Applied works from those settings and a count of modules, which ModuleBegins has to
 * advance before a module's readings are taken.
 */
#include "sim/spread.h"

#include "sim/simoptions.h"

#include <charconv>
#include <cmath>

namespace rtu::sim {

namespace {

// "AIN1:rest" or "1:rest": the channel and the rest.
std::pair<std::size_t, std::string>
ChannelAndRest(const std::string& option, const std::string& text, const std::string& shape) {
    const std::size_t colon = text.find(':');
    std::string channel = text.substr(0, colon);
    if (channel.rfind("AIN", 0) == 0) {
        channel.erase(0, 3);
    }
    // Without a colon, colon + 1 would wrap to 0 and hand back the whole text as the rest, so that
    // case is refused here.
    if (colon == std::string::npos || channel.size() != 1 || channel[0] < '0' ||
        channel[0] >= '0' + kAnalogInputs) {
        throw UsageError(option + " wants " + shape + " (channels AIN0..AIN7), not '" + text + "'");
    }
    return {static_cast<std::size_t>(channel[0] - '0'), text.substr(colon + 1)};
}

double Number(const std::string& option, const std::string& text, const std::string& whole) {
    double value = 0.0;
    // from_chars takes no leading plus sign, so it is stepped over.
    const char* begin = text.data() + (text.rfind('+', 0) == 0 ? 1 : 0);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    // A number followed by other characters, as in "0.02x", stops early and is refused; from_chars
    // also accepts "inf" and "nan", hence the finite test.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        throw UsageError(option + ": '" + whole + "' has no number where '" + text + "' is");
    }
    return value;
}

} // namespace

void ParseDrift(const std::string& option, const std::string& text, SpreadSettings& spread) {
    const std::string shape = "AINk:+STEP/module, e.g. AIN1:+0.001/module";
    auto [channel, rest] = ChannelAndRest(option, text, shape);
    const std::string unit = "/module";
    // At least one character must stand before the unit, which also keeps the subtraction from
    // wrapping: "+0.001/module" has 13 characters, 7 of them the unit, leaving "+0.001".
    if (rest.size() <= unit.size() || rest.compare(rest.size() - unit.size(), unit.size(), unit)) {
        throw UsageError(option + " wants " + shape + ", not '" + text + "'");
    }
    spread.drift[channel] = Number(option, rest.substr(0, rest.size() - unit.size()), text);
}

void ParseNoise(const std::string& option, const std::string& text, SpreadSettings& spread) {
    auto [channel, rest] = ChannelAndRest(option, text, "AINk:SIGMA, e.g. AIN1:0.02");
    const double sigma = Number(option, rest, text);
    if (sigma < 0.0) {
        throw UsageError(option + ": the noise's standard deviation must not be negative");
    }
    spread.noise[channel] = sigma;
}

float Spread::Applied(int channel, float value) {
    const auto at = static_cast<std::size_t>(channel);
    double shifted = value;
    // With a drift of 0.001 the first module is unshifted and the third reads 0.002 higher.
    if (m_settings.drift[at] != 0.0 && m_modules > 1) {
        shifted += m_settings.drift[at] * static_cast<double>(m_modules - 1);
    }
    // A channel without noise draws no random number, so it leaves the sequence of the noisy
    // channels alone.
    if (m_settings.noise[at] > 0.0) {
        shifted += std::normal_distribution<double>(0.0, m_settings.noise[at])(m_random);
    }
    return static_cast<float>(shifted);
}

} // namespace rtu::sim
