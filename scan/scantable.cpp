/*
 * Turns a ScanResult into text in two forms: a padded table for a terminal and CSV for other
 * programs. Both walk result.findings in the order given and test finding.values before reading
 * it, because a finding may come without values. The table takes its answer and value cells from
 * FindingText and FirstValuesText, while the CSV writes its own shorter words and every channel.
 * No state is kept between calls, so the functions may be called in any order.
 */
#include "scan/scantable.h"

#include "protocol/numbertext.h"

#include <cstdio>

namespace rtu::scan {
namespace {

// Text as wide as the column or wider still gets one space, so two cells never run together; the
// rest of that row then shifts right. "8N1" at width 8 gets five spaces.
std::string Pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// The mask keeps the result at two digits whatever the int holds: 2 gives "02" and 0x102 also
// gives "02".
std::string TwoDigitHex(int code) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", code & 0xFF);
    return text;
}

std::string Seconds(Micros time) {
    return FormatFixed(static_cast<double>(time.count()) / 1e6, 1, 0, ".");
}

std::string EndText(const ScanResult& result) {
    const std::string counts = std::to_string(result.tried) + " of " +
                               std::to_string(result.total) + " candidates in " +
                               Seconds(result.elapsed) + " s";
    switch (result.end) {
    case ScanEnd::Finished:
        return "scan finished: " + counts;
    case ScanEnd::FoundOne:
        return "scan stopped at the first module: " + counts;
    case ScanEnd::Stopped:
        return "scan stopped: " + counts;
    case ScanEnd::LineFault:
        return "scan ended by a line fault: " + result.fault + " (" + counts + ")";
    }
    // Reached only when result.end holds none of the values above; the counts are still reported.
    return counts;
}

} // namespace

std::string FindingText(const Finding& finding) {
    if (finding.kind == FindingKind::Refusing) {
        return "refusing (exception " + TwoDigitHex(finding.exceptionCode) + ")";
    }
    return "module";
}

std::string FirstValuesText(const Finding& finding, int channels) {
    if (!finding.values) {
        return {};
    }
    std::string text;
    // The second test keeps a large `channels` inside the analog array; zero or less gives an
    // empty text.
    for (int k = 0; k < channels && k < kAnalogInputs; ++k) {
        text += (text.empty() ? "" : ", ") + std::string("AIN") + std::to_string(k) + " " +
                FormatFixed(finding.values->analog[static_cast<std::size_t>(k)], 3, 0, ".");
    }
    return text;
}

std::string ScanTableText(const ScanResult& result) {
    std::string text;
    if (result.findings.empty()) {
        text += "no module found\n";
    } else {
        // The widths here must match those of the rows below. The answer column takes 24 because
        // "refusing (exception 02)" has 23 characters, which leaves one space before the values.
        text += Pad("baud", 8) + Pad("format", 8) + Pad("address", 9) + Pad("answer", 24) +
                "first values\n";
        for (const Finding& f : result.findings) {
            text += Pad(std::to_string(f.at.baud), 8) + Pad(f.at.format, 8) +
                    Pad(std::to_string(f.at.address), 9) + Pad(FindingText(f), 24) +
                    FirstValuesText(f) + "\n";
        }
    }
    // Activity and refused settings are listed even when no module was found, since they may
    // explain why.
    for (const Activity& a : result.activity) {
        text += "activity at " + std::to_string(a.baud) + " " + a.format + " on " +
                std::to_string(a.candidates) + (a.candidates == 1 ? " candidate" : " candidates") +
                ": bytes that were no module's answer\n";
    }
    for (const RefusedSetting& r : result.refused) {
        text += "not tried: the port refused " + std::to_string(r.baud) + " " + r.format + " (" +
                r.reason + ")\n";
    }
    if (!result.fixedLine.empty()) {
        text += "only the addresses scanned: " + result.fixedLine + "\n";
    }
    text += EndText(result) + "\n";
    return text;
}

// The header and the rows are built separately, so their order must stay the same: analog values,
// inputs, then relays. Relays count from 1, while AIN and DI count from 0.
std::string ScanCsvText(const ScanResult& result) {
    std::string text = "baud,format,address,answer,exception";
    for (int k = 0; k < kAnalogInputs; ++k) {
        text += ",AIN" + std::to_string(k);
    }
    for (int k = 0; k < kDigitalInputs; ++k) {
        text += ",DI" + std::to_string(k);
    }
    for (int k = 1; k <= kRelays; ++k) {
        text += ",DO" + std::to_string(k);
    }
    text += "\r\n";
    for (const Finding& f : result.findings) {
        text += std::to_string(f.at.baud) + "," + f.at.format + "," + std::to_string(f.at.address);
        // A module's exception field stays empty: its text ends in a comma with nothing after it,
        // and the next field brings its own comma.
        text += f.kind == FindingKind::Module ? ",module,"
                                              : ",refusing," + TwoDigitHex(f.exceptionCode);
        const int columns = kAnalogInputs + kDigitalInputs + kRelays;
        if (!f.values) {
            // Each comma opens one empty field, so a row without values has as many columns as the
            // header: 8 + 4 + 4 gives 16 commas.
            text += std::string(static_cast<std::size_t>(columns), ',');
        } else {
            // The comma on its own: "," + a temporary string draws a false -Wrestrict from
            // GCC 12 at -O3.
            for (const float v : f.values->analog) {
                text += ',';
                text += FormatFixed(v, 3, 0, ".");
            }
            for (const auto v : f.values->inputs) {
                text += ',';
                text += std::to_string(v);
            }
            for (const auto v : f.values->outputs) {
                text += ',';
                text += std::to_string(v);
            }
        }
        text += "\r\n";
    }
    return text;
}

} // namespace rtu::scan
