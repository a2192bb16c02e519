#pragma once

#include "check/reports.h"
#include "check/runner.h"
#include "station/daytally.h"
#include "station/resultkeeper.h"

#include <filesystem>
#include <string>

namespace rtu::station {

// What a finished check means at the station; its verdict alone decides.
struct Disposition {
    bool keep = false;       // its records are written (a line fault says nothing of the module)
    bool count = false;      // it counts in the day's tally: a judged module, PASS or FAIL
    bool nextModule = false; // on to the next module; else the same one is tested again
};
Disposition DispositionOf(check::CheckVerdict verdict);

// What settling one check did.
struct Settlement {
    Disposition disposition;
    std::filesystem::path junitFile; // the JUnit file written, if one was
    std::string recordsError;        // why a record could not be written; the verdict stands
};

// The station's books: every finished check is settled here, its records written and the day's
// tally kept, in one place whatever fixture the check ran on.
class StationLedger {
public:
    explicit StationLedger(ResultKeeper keeper) : m_keeper(std::move(keeper)) {}

    // Why a check of `plan` must not start now (its results could not be kept); empty when it
    // may.
    std::string Problem(const check::CheckPlan& plan) const { return m_keeper.Problem(plan); }

    // Writes the check's records and counts it, as its disposition says; the records before the
    // count, so that the record is there before the verdict is shown.
    Settlement Settle(const check::CheckOutcome& outcome, const check::ReportContext& context,
                      const check::CheckPlan& plan, DayTally::Day today);

    // A new day starts the tally from zero.
    void Roll(DayTally::Day today) { m_tally.Roll(today); }

    const DayTally& Tally() const { return m_tally; }
    const ResultKeeper& Keeper() const { return m_keeper; }

private:
    ResultKeeper m_keeper;
    DayTally m_tally;
};

} // namespace rtu::station
