/*
 * Formats times, step verdicts and relay states as the short texts that reports carry.
 * RecordTimeText takes the whole seconds from UtcTimeText and adds the milliseconds itself, as
 * strftime has no field for them; RelaysRestoredText wraps RelaysInDoubtText. The functions share
 * no state.
 */
#include "check/reporttexts.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace rtu::check {

std::string MillisecondsText(std::chrono::microseconds time) {
    std::array<char, 32> text{};
    // 12345 microseconds become 12.345 and print as "12.3".
    std::snprintf(text.data(), text.size(), "%.1f", static_cast<double>(time.count()) / 1000.0);
    return text.data(); // printf in the C locale: a point, as the reports promise
}

const char* StepVerdictText(StepVerdict verdict) {
    switch (verdict) {
    case StepVerdict::Pass:
        return "PASS";
    case StepVerdict::Fail:
        return "FAIL";
    case StepVerdict::Reported:
        break;
    }
    return "-";
}

std::string RelaysInDoubtText(const std::vector<RelayInDoubt>& relays) {
    std::string text;
    for (const RelayInDoubt& doubt : relays) {
        if (!text.empty()) {
            text += ", ";
        }
        // The text names the opposite of `found`: a relay with `found` 1 may be left off.
        text += "relay " + std::to_string(doubt.relay) + " may be left " +
                (doubt.found != 0 ? "off" : "on");
    }
    return text.empty() ? std::string("relays not proven back") : text;
}

std::string RelaysRestoredText(const CheckOutcome& outcome) {
    return outcome.relaysRestored ? "yes" : "no: " + RelaysInDoubtText(outcome.relaysInDoubt);
}

std::string UtcTimeText(std::chrono::system_clock::time_point when, const char* pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    // The formatted time must fit in 63 characters and the terminator.
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), pattern, &utc);
    return text.data();
}

std::string RecordTimeText(std::chrono::system_clock::time_point when) {
    // Floor, not truncation, keeps the fraction within 0 to 999 even before 1970: -1 ms is second
    // -1 and fraction 999.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(when);
    const auto second = std::chrono::floor<std::chrono::seconds>(milliseconds);
    std::string text = UtcTimeText(second, "%Y-%m-%dT%H:%M:%S");
    std::array<char, 8> fraction{};
    std::snprintf(fraction.data(), fraction.size(), ".%03dZ",
                  static_cast<int>((milliseconds - second).count()));
    return text + fraction.data();
}

} // namespace rtu::check
