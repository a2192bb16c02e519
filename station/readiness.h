#pragma once

#include "check/plan.h"
#include "link/serialcomm.h"
#include "station/resultkeeper.h"

#include <optional>
#include <string>
#include <vector>

namespace rtu::station {

// Something that keeps a station from testing, found before anyone scans.
struct StartProblem {
    enum class Kind {
        NoPlan,  // none chosen
        Plan,    // the plan chosen cannot be used
        Records, // the results file or the JUnit folder cannot take a record
        Port,    // the port is not there
    };
    Kind kind = Kind::NoPlan;
    std::string reason;      // the file's or the check's own words; empty for NoPlan
    OpenFailure portAbsence; // Port: what the serial layer found
};

// Everything that can be told before a module is tested: the plan, the results file and the
// JUnit folder (made if missing), and whether the port is there. An open is not tried: the
// port is not taken from another program that may use it now. `readProblem`: what reading the
// results file at start found wrong (a layout only a plan's columns would otherwise show).
std::vector<StartProblem> StartProblems(const check::CheckPlan* plan, const std::string& planError,
                                        const ResultKeeper& keeper, const std::string& port,
                                        const std::string& readProblem = {});

} // namespace rtu::station
