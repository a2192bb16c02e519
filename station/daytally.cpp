/*
 * Keeps a day's yield counts per serial and formats them. Record first rolls to the given day,
 * then updates the running totals from the change in a serial's verdict, so the yields need no
 * pass over the map.
 */
#include "station/daytally.h"

#include <charconv>
#include <ctime>

namespace rtu::station {

void DayTally::Roll(Day day) {
    if (day != m_day) {
        m_day = day;
        m_serials.clear();
        m_passed = 0;
        m_passedFirst = 0;
        // The last serial stays: scanning it again just after midnight is still a double scan.
    }
}

void DayTally::Record(const std::string& serial, bool passed, Day day) {
    Roll(day);
    // try_emplace leaves an existing entry alone, so the first verdict stands. FAIL then PASS
    // takes m_passed from 0 to 1 and leaves m_passedFirst at 0; a repeated verdict changes
    // neither.
    const auto [entry, added] = m_serials.try_emplace(serial, Verdicts{passed, passed});
    if (added) {
        m_passed += passed ? 1 : 0;
        m_passedFirst += passed ? 1 : 0;
    } else if (entry->second.last != passed) {
        m_passed += passed ? 1 : -1;
        entry->second.last = passed;
    }
    m_lastSerial = serial;
}

std::optional<double> DayTally::FirstPassYield() const {
    if (m_serials.empty()) {
        return std::nullopt;
    }
    return static_cast<double>(m_passedFirst) / static_cast<double>(m_serials.size());
}

std::optional<double> DayTally::FinalYield() const {
    if (m_serials.empty()) {
        return std::nullopt;
    }
    return static_cast<double>(m_passed) / static_cast<double>(m_serials.size());
}

std::string YieldText(std::optional<double> yield) {
    if (!yield) {
        return "-";
    }
    // A point whatever the locale, as in the records.
    char text[16];
    // to_chars writes no terminator, so the string is built up to the returned end.
    const auto end =
        std::to_chars(text, text + sizeof text, *yield * 100.0, std::chars_format::fixed, 1).ptr;
    return std::string(text, end) + " %";
}

DayTally::Day LocalDay(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // std::tm counts years from 1900 and months from 0.
    return DayTally::Day{std::chrono::year{local.tm_year + 1900},
                         std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                         std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

} // namespace rtu::station
