#pragma once

#include "check/plan.h"
#include "check/scanrule.h"
#include "link/serialcomm.h"
#include "station/resultkeeper.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rtu::station {

// Something that keeps a station from testing: found before anyone scans (StartProblems) or
// when a scan comes (station::Visit). One list, so that the banner before a scan and the
// refusal of a scan say the same thing.
struct StartProblem {
    enum class Kind {
        NoPlan,          // none chosen
        Plan,            // the plan chosen cannot be used
        Records,         // the results file or the JUnit folder cannot take a record
        Port,            // the port is not there
        SerialMissing,   // a scan without a serial
        OperatorMissing, // nobody signed in
        SerialBusy,      // the module is in another socket now (`busyIn`)
        LineSettings,    // the line settings do not read
        SerialRefused,   // the serial breaks the rule of a serial (check/scanrule.h)
        OperatorRefused, // the operator breaks the rule of an operator
    };
    Kind kind = Kind::NoPlan;
    std::string reason;      // the file's or the check's own words; empty for NoPlan
    OpenFailure portAbsence; // Port: what the serial layer found
    std::size_t busyIn = 0;  // SerialBusy: the socket testing the module
    check::ScanCheck scan;   // SerialRefused, OperatorRefused: what is wrong with it
};

// Why no plan can be used: none chosen, or the one chosen could not be read (`planError`).
std::optional<StartProblem> PlanProblem(const check::CheckPlan* plan, const std::string& planError);

// Everything that can be told before a module is tested: the plan, the results file and the
// JUnit folder (made if missing), and whether the port is there. An open is not tried: the
// port is not taken from another program that may use it now. `readProblem`: what reading the
// results file at start found wrong (a layout only a plan's columns would otherwise show).
std::vector<StartProblem> StartProblems(const check::CheckPlan* plan, const std::string& planError,
                                        const ResultKeeper& keeper, const std::string& port,
                                        const std::string& readProblem = {});

} // namespace rtu::station
