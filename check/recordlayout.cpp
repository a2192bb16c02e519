#include "check/recordlayout.h"

#include "check/plan.h"

#include <array>

namespace rtu::check {

std::string RecordText(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            kept += "\xEF\xBF\xBD";
        } else {
            kept += c;
        }
    }
    return kept;
}

std::string_view ColumnName(RecordColumn column) {
    static constexpr std::array<std::string_view, kFixedColumns> kNames{
        "time",           "station",  "socket",        "operator", "serial",
        "attempt",        "verdict",  "first_failure", "marginal", "plan",
        "plan_sha256",    "software", "requests",      "retries",  "slowest_response_ms",
        "relays_restored"};
    return kNames.at(static_cast<std::size_t>(column));
}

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

int ReadsOfHeader(const std::vector<std::string>& columns) {
    constexpr std::size_t kBeforeReads = kFixedColumns + kRelayColumns;
    if (columns.size() <= kBeforeReads || (columns.size() - kBeforeReads) % kColumnsPerRead != 0) {
        return 0;
    }
    const std::size_t reads = (columns.size() - kBeforeReads) / kColumnsPerRead;
    if (reads > static_cast<std::size_t>(kMostReads)) {
        return 0;
    }
    return columns == RecordColumns(static_cast<int>(reads)) ? static_cast<int>(reads) : 0;
}

bool IsOldLayoutHeader(const std::vector<std::string>& columns) {
    return columns.size() >= 3 && columns[0] == "time" && columns[1] == "serial" &&
           columns[2] == "verdict";
}

} // namespace rtu::check
