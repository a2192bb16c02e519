/*
 * Enters one record into the books, each under its own condition: a serial's history takes any
 * verdict that comes with a serial, the retry window only checks that were judged or stopped, and
 * the day's tally counts only today's judged ones.
 */
#include "station/stationbooks.h"

namespace rtu::station {

void StationBooks::Add(const check::ResultRecord& record, DayTally::Day today) {
    using check::CheckVerdict;
    if (!record.serial.empty()) {
        m_history.Add(record.serial, record.verdict);
    }
    const bool judged =
        record.verdict == CheckVerdict::Pass || record.verdict == CheckVerdict::Fail;
    if (judged || record.verdict == CheckVerdict::Stopped) {
        m_retries.Add(record.requests, record.retries); // it ran on the line
    }
    const bool ofToday = m_dayOf(record.time) == today;
    if (judged) {
        if (ofToday) {
            m_tally.Record(record.serial, record.verdict == CheckVerdict::Pass, today);
        } else {
            m_tally.NoteLastSerial(record.serial);
        }
    }
    if (ofToday) {
        m_recent.push_back(record);
        // A 201st record pushes out the oldest, so 200 stay.
        if (m_recent.size() > kRecentKept) {
            m_recent.pop_front();
        }
        m_lastOperator = record.operatorId;
    }
}

} // namespace rtu::station
