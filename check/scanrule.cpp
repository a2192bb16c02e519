/*
 * Judges the texts that go into records and words the reason when one is refused. CheckText
 * applies the shared rule to serials, operators and station names alike; the first two then go on
 * through CheckAgainst to the plan's pattern. The result carries one fault and the counts that go
 * with it, not the text, so ScanFaultText must be given the same text again to quote it.
 */
#include "check/scanrule.h"

#include "check/utf8text.h"

#include <regex>

namespace rtu::check {

namespace {

// Compared with code points, not bytes: 0x80 to 0x9F also occur as trailing bytes of ordinary
// UTF-8 letters.
bool IsControl(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// The rule both fields share: not empty, UTF-8, no control character, not too long, no formula.
ScanCheck CheckText(std::string_view text) {
    ScanCheck check;
    if (text.empty()) {
        check.fault = ScanFault::Empty;
        return check;
    }
    // A control character does not end the walk: the count goes on, and bytes further along that
    // are not UTF-8 still turn the fault into NotUtf8.
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character c = Utf8CharacterAt(text, at);
        if (c.bytes == 0) {
            check.fault = ScanFault::NotUtf8;
            return check;
        }
        ++check.characters;
        if (IsControl(c.code) && check.fault == ScanFault::None) {
            check.fault = ScanFault::Control;
            // The count already includes this character, so the place is 1-based: a tab after "AB"
            // gives 3. Later control characters leave it alone.
            check.at = check.characters;
        }
        at += c.bytes;
    }
    if (check.fault != ScanFault::None) {
        return check;
    }
    if (check.characters > kLongestScan) {
        check.fault = ScanFault::TooLong;
    } else if (text.find_first_of("=+-@") == 0) {
        // Only a leading sign counts: "-A1" gives position 0 and is refused, "A-1" gives 1 and
        // passes.
        check.fault = ScanFault::FormulaStart;
    }
    return check;
}

// Whole-match of the pattern; a pattern the library cannot run on this text matches nothing.
bool Matches(std::string_view text, const std::string& pattern) {
    try {
        const std::regex rule(pattern, std::regex::ECMAScript);
        return std::regex_match(text.begin(), text.end(), rule);
    } catch (const std::regex_error&) {
        return false;
    }
}

ScanCheck CheckAgainst(std::string_view text, const std::string& pattern) {
    ScanCheck check = CheckText(text);
    // An empty pattern asks for nothing more, and a text that already failed keeps its first
    // fault.
    if (check.Ok() && !pattern.empty() && !Matches(text, pattern)) {
        check.fault = ScanFault::PatternMismatch;
    }
    return check;
}

std::string Quoted(std::string_view text) {
    // Shown, not kept: control characters as U+FFFD so that a message stays one line.
    std::string shown = "'";
    for (const char c : text.substr(0, 40)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
    return shown + (text.size() > 40 ? "...'" : "'");
}

} // namespace

ScanCheck CheckSerial(std::string_view serial, const StationSection& policy) {
    return CheckAgainst(serial, policy.serialPattern);
}

ScanCheck CheckOperator(std::string_view operatorId, const StationSection& policy) {
    return CheckAgainst(operatorId, policy.operatorPattern);
}

ScanCheck CheckStation(std::string_view station) {
    return CheckText(station);
}

std::string ScanFaultText(const ScanCheck& check, std::string_view what, std::string_view text,
                          const StationSection& policy) {
    const std::string name = "the " + std::string(what);
    switch (check.fault) {
    case ScanFault::None:
        return {};
    case ScanFault::Empty:
        return name + " is empty";
    case ScanFault::TooLong:
        return name + " " + Quoted(text) + " is " + std::to_string(check.characters) +
               " characters long; at most " + std::to_string(kLongestScan) + " are taken";
    case ScanFault::NotUtf8:
        return name + " is not UTF-8 text";
    case ScanFault::Control:
        return name + " " + Quoted(text) + " has a control character (a tab, a line break) at " +
               "character " + std::to_string(check.at);
    case ScanFault::FormulaStart:
        return name + " " + Quoted(text) +
               " begins with =, +, - or @, which a spreadsheet would run as a formula";
    // Only serials and operators get here, since CheckStation tries no pattern; so whatever is not
    // "serial" takes the operator's.
    case ScanFault::PatternMismatch:
        return name + " " + Quoted(text) + " does not match the plan's " + std::string(what) +
               "_pattern '" + (what == "serial" ? policy.serialPattern : policy.operatorPattern) +
               "'";
    }
    return {};
}

std::string PatternProblem(const std::string& pattern) {
    try {
        // Building it is the whole test, with the same grammar as Matches; an empty result means
        // the pattern compiled.
        const std::regex rule(pattern, std::regex::ECMAScript);
        return {};
    } catch (const std::regex_error& error) {
        return error.what();
    }
}

} // namespace rtu::check
