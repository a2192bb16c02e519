#pragma once

#include "check/reports.h"
#include "check/resultsfile.h"
#include "check/retest.h"
#include "check/runner.h"
#include "station/daytally.h"
#include "station/resultkeeper.h"
#include "station/stationbooks.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    check::ResultRecord record;      // the record as kept (or as it would have been)
    bool kept = false;               // written to the results file and in the books
    std::filesystem::path junitFile; // the JUnit file written, if one was
    std::string recordsError;        // why a record could not be written; the verdict stands
    // The bytes of a last line cut short that writing the record moved aside first.
    std::size_t tornBytesMoved = 0;
    // Records other programs had appended to the results file, read in before this one.
    std::size_t othersRead = 0;
    std::string upgraded; // the results file rewritten with new columns, said once
    std::string row;      // the record as the results file holds it (check::CsvRow)

    // On to the next module: its verdict says so and its records were kept. A module whose
    // record is missing is tested again once the file is mended.
    bool NextModule() const { return disposition.nextModule && recordsError.empty(); }
};

// The station's books: every finished check is settled here, its records written and counted,
// in one place whatever fixture the check ran on (one writer of the results file). At start the
// books are rebuilt from that file, so that a restart or a crash loses nothing.
class StationLedger {
public:
    // `station` and `software` go into every record.
    StationLedger(ResultKeeper keeper, std::string station, std::string software,
                  StationBooks::DayOf dayOf = LocalDay)
        : m_keeper(std::move(keeper)), m_station(std::move(station)),
          m_software(std::move(software)), m_books(std::move(dayOf)) {}

    // What reading the results file at start found.
    struct Restored {
        std::string problem; // why it cannot be read or added to; the books then start empty
        std::optional<check::TornLine> torn; // a cut-off last line, not counted
        std::size_t records = 0;             // records read
        std::size_t today = 0;               // of them today's
        // The problem as the station's window says it (Chinese where it knows the kind).
        std::string said;
        std::vector<check::ResultRecord> last; // the file's last records, for the statistics
    };
    // Rebuilds the books from the results file (once, before the first check).
    Restored Restore(DayTally::Day today);

    // Reads what other programs appended to the results file since the last look into the
    // books, then says why a check of `plan` must not start now (its results could not be
    // kept, the file was moved away or replaced); empty when it may. Before each module.
    std::string Problem(const check::CheckPlan& plan);

    // Why the plan's retest policy sends `serial` to repair; none when it may be tested.
    std::optional<check::Refusal> RetestRefusal(const std::string& serial,
                                                const check::CheckPlan& plan) const;

    // Writes the check's records and counts it, as its disposition says; the records before the
    // count, so that the record is there before the verdict is shown. The context's station,
    // software and attempt are the ledger's. A record that could not be written is not counted.
    Settlement Settle(const check::CheckOutcome& outcome, check::ReportContext context,
                      const check::CheckPlan& plan, DayTally::Day today);

    // A new day starts the tally from zero.
    void Roll(DayTally::Day today) {
        m_today = today;
        m_books.Roll(today);
    }

    const StationBooks& Books() const { return m_books; }
    const DayTally& Tally() const { return m_books.Tally(); }
    const ResultKeeper& Keeper() const { return m_keeper; }

    // The day's records that other programs appended, read into the books since the last call,
    // oldest first: the recent list shows them as a restart would.
    std::vector<check::ResultRecord> TakeOthersOfToday() {
        return std::exchange(m_othersOfToday, {});
    }

private:
    // Another program's record, into the books and, when it is of `today`, the list to show.
    void AddOthers(const check::ResultRecord& record, DayTally::Day today);

    ResultKeeper m_keeper;
    std::string m_station;
    std::string m_software;
    StationBooks m_books;
    DayTally::Day m_today{};
    std::vector<check::ResultRecord> m_othersOfToday;
};

} // namespace rtu::station
