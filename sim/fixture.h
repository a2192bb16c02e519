#pragma once

#include "sim/registerbank.h"

#include <array>
#include <optional>

namespace rtu::sim {

// How the module is wired into a test fixture, and the faults of a bad module.
struct FixtureSettings {
    // Loop-backs: input i reads the state of relay loopback[i] (1..4).
    std::array<std::optional<int>, kDigitalInputs> loopback;
    // A loop-back whose input does not follow its relay (a broken input or wire): -1 none.
    int brokenInput = -1;
    // A relay that does not switch: writes to it are answered but change nothing. 0 none.
    int stuckRelay = 0;
};

} // namespace rtu::sim
