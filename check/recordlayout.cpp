/*
 * Builds the column names of a results file and works out from a header or a record how it is laid
 * out. A header is recognised by estimating its reads from the column count, building the names
 * for that many and comparing the two lists, so the builders also define what the readers accept.
 * Ask columns are taken off the end first, because only then is the rest a whole number of reads.
 * Nothing here keeps state between calls.
 */
#include "check/recordlayout.h"

#include "check/plan.h"

#include <array>

namespace rtu::check {

std::string RecordText(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative and would pass
        // for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            // One byte becomes three, so the result can outgrow the reserved size; a CR LF pair
            // becomes two marks.
            kept += "\xEF\xBF\xBD";
        } else {
            kept += c;
        }
    }
    return kept;
}

std::string_view ColumnName(RecordColumn column) {
    // The names must stand in the order of RecordColumn, which is the index. A name too few would
    // still compile and leave the last one empty.
    static constexpr std::array<std::string_view, kFixedColumns> kNames{"time",
                                                                        "station",
                                                                        "socket",
                                                                        "operator",
                                                                        "serial",
                                                                        "attempt",
                                                                        "verdict",
                                                                        "first_failure",
                                                                        "marginal",
                                                                        "plan",
                                                                        "plan_sha256",
                                                                        "software",
                                                                        "requests",
                                                                        "retries",
                                                                        "slowest_response_ms",
                                                                        "relays_restored",
                                                                        "record_id"};
    return kNames.at(static_cast<std::size_t>(column));
}

// Two reads give 17 fixed, 4 relay and 2 times 12 reading columns, 45 in all.
std::vector<std::string> RecordColumns(int reads) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < kFixedColumns; ++k) {
        names.emplace_back(ColumnName(static_cast<RecordColumn>(k)));
    }
    for (int relay = 1; relay <= kRelays; ++relay) {
        names.push_back("start_DO" + std::to_string(relay));
    }
    for (int r = 1; r <= reads; ++r) {
        const std::string read = "read" + std::to_string(r) + "_";
        for (int k = 0; k < kAnalogInputs; ++k) {
            names.push_back(read + "AIN" + std::to_string(k));
        }
        for (int i = 0; i < kDigitalInputs; ++i) {
            names.push_back(read + "DI" + std::to_string(i));
        }
    }
    return names;
}

std::vector<std::string> AskColumns(const std::vector<std::string>& askNames) {
    std::vector<std::string> names;
    for (const std::string& name : askNames) {
        names.push_back("ask:" + name);
        names.push_back("ask:" + name + ":verdict");
        names.push_back("ask:" + name + ":ms");
    }
    return names;
}

std::vector<std::string> AskNamesOfHeader(const std::vector<std::string>& columns,
                                          std::size_t& columnsAt) {
    // From the back: a name may hold ':' itself, its last column ends in ":ms".
    std::vector<std::string> names;
    std::size_t at = columns.size();
    while (at >= kColumnsPerAsk) {
        const std::string& ms = columns[at - 1];
        // The shortest valid name has one character, which makes 8 with "ask:" and ":ms". Without
        // the size test "ask:ms" would pass, as its colon serves both ends, and the length
        // computed below would wrap round.
        if (!ms.starts_with("ask:") || !ms.ends_with(":ms") || ms.size() < 8) {
            break;
        }
        // "ask:Lamp:ms" has 11 characters, so 4 are taken from position 4: "Lamp".
        const std::string name = ms.substr(4, ms.size() - 7);
        if (columns[at - 3] != "ask:" + name || columns[at - 2] != "ask:" + name + ":verdict") {
            break;
        }
        // The walk goes backwards, so inserting at the front restores the header's order.
        names.insert(names.begin(), name);
        at -= kColumnsPerAsk;
    }
    columnsAt = at;
    return names;
}

std::size_t ReadingsEndOf(const std::vector<std::string>& fields) {
    constexpr std::size_t kReadingsAt = kFixedColumns + kRelayColumns;
    std::size_t end = fields.size();
    // The bound keeps the subtraction from reaching into the fixed and relay columns. With one
    // read and one ask there are 36 fields: field 34 holds the verdict, the end moves to 33, and
    // field 31, a DI2 reading, stops the loop.
    while (end >= kReadingsAt + kColumnsPerAsk) {
        const std::string& verdict = fields[end - 2];
        if (verdict != "PASS" && verdict != "FAIL" && verdict != kNotAsked) {
            break;
        }
        end -= kColumnsPerAsk;
    }
    return end;
}

int ReadsOfHeader(const std::vector<std::string>& all) {
    std::size_t asksAt = 0;
    AskNamesOfHeader(all, asksAt);
    const std::vector<std::string> columns(all.begin(),
                                           all.begin() + static_cast<std::ptrdiff_t>(asksAt));
    constexpr std::size_t kBeforeReads = kFixedColumns + kRelayColumns;
    // The first test also keeps the unsigned subtraction from wrapping on a short header.
    if (columns.size() <= kBeforeReads || (columns.size() - kBeforeReads) % kColumnsPerRead != 0) {
        return 0;
    }
    const std::size_t reads = (columns.size() - kBeforeReads) / kColumnsPerRead;
    // Checked before the count is narrowed to int and before a list of that length is built.
    if (reads > static_cast<std::size_t>(kMostReads)) {
        return 0;
    }
    // The count only suggests the number of reads; a single renamed or moved column makes the
    // answer 0.
    return columns == RecordColumns(static_cast<int>(reads)) ? static_cast<int>(reads) : 0;
}

std::vector<std::string> PreviousRecordColumns(int reads) {
    std::vector<std::string> names = RecordColumns(reads);
    // From the back, so that the first index still holds.
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(RecordColumn::RecordId));
    // Had this gone first, record_id would have moved from index 16 to 15, and the other erase
    // would have removed start_DO1.
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(RecordColumn::Marginal));
    return names;
}

// Ask columns are not taken off here, so a header that has them gives 0.
int ReadsOfPreviousHeader(const std::vector<std::string>& columns) {
    // 19 columns come before the readings, so a header with one read has 31.
    constexpr std::size_t kBeforeReads = kFixedColumns - 2 + kRelayColumns;
    if (columns.size() <= kBeforeReads || (columns.size() - kBeforeReads) % kColumnsPerRead != 0) {
        return 0;
    }
    const std::size_t reads = (columns.size() - kBeforeReads) / kColumnsPerRead;
    if (reads > static_cast<std::size_t>(kMostReads)) {
        return 0;
    }
    return columns == PreviousRecordColumns(static_cast<int>(reads)) ? static_cast<int>(reads) : 0;
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        const std::string& text = fields[i];
        // An empty field is written as nothing between its commas, and spaces alone cause no
        // quoting.
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            line += text;
            continue;
        }
        line += '"';
        for (const char c : text) {
            // The field a"b is written as "a""b".
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        line += '"';
    }
    return line + "\r\n";
}

bool IsOldLayoutHeader(const std::vector<std::string>& columns) {
    // The size test must come first, as it guards the indexing. Later columns are not compared,
    // and the newer layouts can't match because their second column is station.
    return columns.size() >= 3 && columns[0] == "time" && columns[1] == "serial" &&
           columns[2] == "verdict";
}

} // namespace rtu::check
