#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rtu::sim {

// A line setting: the rate and the character format ("8N1", "8E1", ...).
struct LineSetting {
    int baud = 9600;
    std::string format = "8N1";

    bool operator==(const LineSetting&) const = default;
};

// One more module on the same line (a multi-drop bus): its own address, and its own rate and
// format when given (else the first module's).
struct DropSettings {
    int address = 1;
    std::optional<LineSetting> line;
};

// The line the modules share.
struct BusSettings {
    std::vector<DropSettings> others; // --also-address
    // Each module answers only when the other end's port is set to its own rate and format, as
    // a module on a real line hears garbage otherwise (a pseudo-terminal carries any setting).
    bool strictLine = false;
    // Random bytes on the line now and then: the mean pause between bursts; zero for none.
    std::chrono::milliseconds lineNoise{0};
};

// "12" or "12:19200:8E1". Throws std::invalid_argument with the reason.
DropSettings ParseDrop(const std::string& text);

// Several modules on one line answer at their own settings only: --also-address turns the
// strict line on.
inline bool StrictLine(const BusSettings& bus) {
    return bus.strictLine || !bus.others.empty();
}

} // namespace rtu::sim
