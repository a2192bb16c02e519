/*
 * Builds date and time text from separate parts and a regional format, without consulting the
 * system's locale. A full stamp first renders the date from its pattern, then passes that text to
 * the step that appends the time; a caller with its own date text enters at that second step. The
 * parts are used as given, with no range check.
 */
#include "link/timestamp.h"

namespace rtu {

namespace {

// Pads with zeros on the left up to minDigits; a longer number is never cut.
std::string Number(int value, std::size_t minDigits) {
    std::string digits = std::to_string(value);
    if (digits.size() < minDigits) {
        digits.insert(0, minDigits - digits.size(), '0');
    }
    return digits;
}

} // namespace

std::string FormatShortDate(const DateTimeParts& when, const std::string& pattern) {
    std::string text;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'') {
            const std::size_t close = pattern.find('\'', i + 1);
            // A quote that is never closed makes the rest of the pattern literal.
            const std::size_t end = close == std::string::npos ? pattern.size() : close;
            if (end == i + 1 && close != std::string::npos) {
                text += '\''; // '' is a quote character
            } else {
                text.append(pattern, i + 1, end - i - 1);
            }
            i = end == pattern.size() ? end : end + 1;
            continue;
        }
        // The length of a run of equal characters selects the form, so the whole run is consumed
        // at once.
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) {
            ++run;
        }
        switch (c) {
        case 'd':
            text += Number(when.day, run >= 2 ? 2 : 1);
            break;
        case 'M':
            text += Number(when.month, run >= 2 ? 2 : 1);
            break;
        case 'y':
            // For 2005, yy gives 05, while any other run length gives 2005.
            text += run == 2 ? Number(when.year % 100, 2) : Number(when.year, 1);
            break;
        default:
            text.append(run, c);
            break;
        }
        i += run;
    }
    return text;
}

std::string FormatTimeOfDay(const DateTimeParts& when, const RegionalFormat& format) {
    int hour = when.hour;
    if (format.twelveHourClock) {
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    std::string time = Number(hour, format.hourLeadingZero ? 2 : 1) + format.timeSeparator +
                       Number(when.minute, 2) + format.timeSeparator + Number(when.second, 2);
    if (!format.twelveHourClock) {
        return time;
    }
    // Tests when.hour, since the converted hour no longer tells morning from afternoon.
    const std::string& designator = when.hour < 12 ? format.amDesignator : format.pmDesignator;
    if (designator.empty()) {
        return time;
    }
    return format.designatorBeforeTime ? designator + " " + time : time + " " + designator;
}

std::string FormatTimeStamp(const DateTimeParts& when, const RegionalFormat& format) {
    return TimeStampWithDate(FormatShortDate(when, format.shortDatePattern), when, format);
}

std::string TimeStampWithDate(const std::string& dateText, const DateTimeParts& when,
                              const RegionalFormat& format) {
    if (when.hour == 0 && when.minute == 0 && when.second == 0) {
        return dateText; // midnight: the date alone
    }
    return dateText + " " + FormatTimeOfDay(when, format);
}

} // namespace rtu
