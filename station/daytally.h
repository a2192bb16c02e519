#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace rtu::station {

// The day's count at one station. A module counts once, with its latest verdict, so a module
// tested again after a reseat in the fixture does not count twice; a new day starts from zero.
class DayTally {
public:
    using Day = std::chrono::year_month_day;

    // A judged module (PASS or FAIL); line faults and stopped checks judge nothing.
    void Record(const std::string& serial, bool passed, Day day);
    // Starts the counts again when `day` is not the tally's day (the window calls it at
    // midnight as well, so that yesterday's yield does not stand on the new day's screen).
    void Roll(Day day);

    int Tested() const { return static_cast<int>(m_latest.size()); }
    int Passed() const { return m_passed; }
    int Failed() const { return Tested() - m_passed; }
    // Passed per tested, 0..1; nothing before the first module.
    std::optional<double> Yield() const;

    // The same serial as the last judged module: the operator may have scanned twice.
    bool IsRepeat(const std::string& serial) const {
        return !m_lastSerial.empty() && serial == m_lastSerial;
    }

private:
    Day m_day{};
    std::map<std::string, bool> m_latest; // serial -> passed
    int m_passed = 0;
    std::string m_lastSerial;
};

// "97.5 %", "-" before the first module.
std::string YieldText(std::optional<double> yield);

} // namespace rtu::station
