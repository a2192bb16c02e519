#include "station/daytally.h"

#include <charconv>

namespace rtu::station {

void DayTally::Roll(Day day) {
    if (day != m_day) {
        m_day = day;
        m_latest.clear();
        m_passed = 0;
        // The last serial stays: scanning it again just after midnight is still a double scan.
    }
}

void DayTally::Record(const std::string& serial, bool passed, Day day) {
    Roll(day);
    const auto [entry, added] = m_latest.try_emplace(serial, passed);
    if (added) {
        m_passed += passed ? 1 : 0;
    } else if (entry->second != passed) {
        m_passed += passed ? 1 : -1;
        entry->second = passed;
    }
    m_lastSerial = serial;
}

std::optional<double> DayTally::Yield() const {
    if (m_latest.empty()) {
        return std::nullopt;
    }
    return static_cast<double>(m_passed) / static_cast<double>(m_latest.size());
}

std::string YieldText(std::optional<double> yield) {
    if (!yield) {
        return "-";
    }
    // A point whatever the locale, as in the records.
    char text[16];
    const auto end =
        std::to_chars(text, text + sizeof text, *yield * 100.0, std::chars_format::fixed, 1).ptr;
    return std::string(text, end) + " %";
}

} // namespace rtu::station
