#pragma once

#include "sim/busoptions.h"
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
    std::string listenHost;                  // or on this TCP address (empty: not)
    int listenPort = 0;                      // 0: one the system picks
    bool modbusTcp = false;                  // there as Modbus TCP, not RTU over TCP
    int address = 1;
    int baud = 9600;
    std::string format = "8N1";
    SignalSettings field;
    std::array<std::uint16_t, kRelays> relays{};
    FaultSettings faults;
    FixtureSettings fixture;
    BusSettings bus;    // more modules on the same line, the strict line, noise
    bool paced = false; // replies held back by the wire time of the request and the reply
    bool verbose = false;
    bool help = false;

    LineTiming Timing() const;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError with a one-line reason. Options not given keep their values in `base`.
SimOptions ParseSimOptions(const std::vector<std::string>& args, SimOptions base = {});

// The program's command line: one module, or several, each group of options after a `--next`
// describing one more module on a line of its own.
inline constexpr const char* kNextModule = "--next";
struct SimCommandLine {
    std::vector<SimOptions> modules; // at least one
    bool help = false;
};

// Throws UsageError with a one-line reason, naming the module (1-based) when there are
// several. With several modules, module K's link is kDefaultLinkPath + "-K" unless given; two
// modules never share a link or a device.
SimCommandLine ParseSimCommandLine(const std::vector<std::string>& args);

std::string SimUsage();

} // namespace rtu::sim
