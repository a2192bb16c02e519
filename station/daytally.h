#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace rtu::station {

// The day's count at one station. A module counts once: tested once however often it was
// tested, passed when its last verdict of the day is PASS, passed first time when its first one
// is. A new day starts from zero.
class DayTally {
public:
    using Day = std::chrono::year_month_day;

    // A judged module (PASS or FAIL); line faults, stopped checks and refusals judge nothing.
    void Record(const std::string& serial, bool passed, Day day);
    // Starts the counts again when `day` is not the tally's day (the window calls it at
    // midnight as well, so that yesterday's yield does not stand on the new day's screen).
    void Roll(Day day);
    // The last judged serial as the records show it, when it was judged on another day.
    void NoteLastSerial(const std::string& serial) { m_lastSerial = serial; }

    int Tested() const { return static_cast<int>(m_serials.size()); }
    int Passed() const { return m_passed; }
    int Failed() const { return Tested() - m_passed; }
    // Modules whose first verdict of the day is PASS, per tested module, 0..1; nothing before
    // the first module.
    std::optional<double> FirstPassYield() const;
    // Modules whose last verdict of the day is PASS, per tested module.
    std::optional<double> FinalYield() const;

    // The same serial as the last judged module: the operator may have scanned twice.
    bool IsRepeat(const std::string& serial) const {
        return !m_lastSerial.empty() && serial == m_lastSerial;
    }

private:
    struct Verdicts {
        bool first = false;
        bool last = false;
    };

    Day m_day{};
    std::map<std::string, Verdicts> m_serials; // passed, first and last verdict of the day
    int m_passed = 0;
    int m_passedFirst = 0;
    std::string m_lastSerial;
};

// "97.5 %", "-" before the first module.
std::string YieldText(std::optional<double> yield);

// The calendar day of the station's clock and time zone at `when`.
DayTally::Day LocalDay(std::chrono::system_clock::time_point when);

} // namespace rtu::station
