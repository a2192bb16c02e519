#pragma once

#include "check/plan.h"

#include <string>
#include <vector>

namespace rtu::station {

// How the station was started. Unset line fields come from the plan.
struct StationOptions {
    std::string planPath;    // may be empty: chosen in the window
    check::LineSection line; // --port, --baud, --format, --address
    // --socket, in order: one test socket on each port (empty: the plan's, else one on --port).
    std::vector<std::string> sockets;
    std::string resultsPath; // CSV, one record per module; empty: none
    std::string junitDir;    // one JUnit file per module; empty: none
    std::string station;     // the station's name in the records (default the host name)
    std::string operatorId;  // the operator field at start; empty: as the day's records left it
    // The line database the results file's records are forwarded to (a libpq connection
    // string): --database, else KTW5093_DATABASE; empty: none.
    std::string database;
};

struct ParsedStationOptions {
    StationOptions options;
    bool help = false;
    std::string helpText;
    std::string error; // not empty when the arguments are not understood
};

ParsedStationOptions ParseStationOptions(int argc, const char* const* argv);

} // namespace rtu::station
