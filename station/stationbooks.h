#pragma once

#include "check/resultsfile.h"
#include "check/retest.h"
#include "station/daytally.h"
#include "station/linequality.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace rtu::station {

// What the station knows from its records: the day's tally, each serial's tests (attempts and
// the retest policy), the line's retries over the last modules, and the day's recent records.
// Fed record by record, in the file's order: from the results file when the station starts,
// then with each record it keeps, so that a restart or a crash loses nothing.
class StationBooks {
public:
    using DayOf = std::function<DayTally::Day(std::chrono::system_clock::time_point)>;
    static constexpr std::size_t kRecentKept = 200;

    // `dayOf` puts a record's time on the station's calendar (LocalDay; a test gives its own).
    explicit StationBooks(DayOf dayOf = LocalDay) : m_dayOf(std::move(dayOf)) {}

    void Add(const check::ResultRecord& record, DayTally::Day today);
    // Whether `record` was made on `day` of the station's calendar.
    bool IsOfDay(const check::ResultRecord& record, DayTally::Day day) const {
        return m_dayOf(record.time) == day;
    }
    // A new day starts the tally from zero.
    void Roll(DayTally::Day today) { m_tally.Roll(today); }

    const DayTally& Tally() const { return m_tally; }
    const check::RetestHistory& History() const { return m_history; }
    const RetryWindow& Retries() const { return m_retries; }
    // The day's records, oldest first, the newest kRecentKept of them.
    const std::deque<check::ResultRecord>& Recent() const { return m_recent; }
    // Who tested the day's last module; empty before one.
    const std::string& LastOperatorToday() const { return m_lastOperator; }

private:
    DayOf m_dayOf;
    DayTally m_tally;
    check::RetestHistory m_history;
    RetryWindow m_retries;
    std::deque<check::ResultRecord> m_recent;
    std::string m_lastOperator;
};

} // namespace rtu::station
