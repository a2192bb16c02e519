#pragma once

#include <string>

namespace rtu {

// The parts of a local date and time, as the clock gives them.
struct DateTimeParts {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
};

// The user's regional form of a date and a time of day.
struct RegionalFormat {
    // Short date pattern: d, dd, M, MM, yy, yyyy; other characters are literal, 'quoted' text too.
    std::string shortDatePattern = "yyyy/M/d";
    std::string timeSeparator = ":";
    bool twelveHourClock = false;
    bool hourLeadingZero = false;
    bool designatorBeforeTime = false; // "上午 9:05:07" rather than "9:05:07 AM"
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
};

// The short date, one blank and the time with seconds; the date alone at 00:00:00.
std::string FormatTimeStamp(const DateTimeParts& when, const RegionalFormat& format);

// The same with a date text made elsewhere (the locale's own, with month names where its short
// format has them).
std::string TimeStampWithDate(const std::string& dateText, const DateTimeParts& when,
                              const RegionalFormat& format);

// The date alone, in the short date pattern.
std::string FormatShortDate(const DateTimeParts& when, const std::string& pattern);

// The time of day with seconds, in the regional form.
std::string FormatTimeOfDay(const DateTimeParts& when, const RegionalFormat& format);

} // namespace rtu
