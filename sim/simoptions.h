#pragma once

#include "sim/faults.h"
#include "sim/fixture.h"
#include "sim/linetiming.h"
#include "sim/livesignals.h"
#include "sim/registerbank.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtu::sim {

inline constexpr const char* kDefaultLinkPath = "/tmp/ttyKTW5093";

struct SimOptions {
    std::string linkPath = kDefaultLinkPath; // the pseudo-terminal's stable name
    std::string device;                      // serve on this serial device instead
    int address = 1;
    int baud = 9600;
    std::string format = "8N1";
    SignalSettings field;
    std::array<std::uint16_t, kRelays> relays{};
    FaultSettings faults;
    FixtureSettings fixture;
    bool paced = false; // replies held back by the wire time of the request and the reply
    bool verbose = false;
    bool help = false;

    LineTiming Timing() const;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError with a one-line reason.
SimOptions ParseSimOptions(const std::vector<std::string>& args);

std::string SimUsage();

} // namespace rtu::sim
