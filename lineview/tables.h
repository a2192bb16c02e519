#pragma once

#include "lineview/linedata.h"

#include <string>
#include <vector>

namespace rtu::lineview {

// A table as the page shows it and its CSV download holds it: the same texts.
struct Table {
    std::vector<std::string> head;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<std::string>> classes; // per cell: "", "watch", "poor", "quiet"
};

// An empty `station`: every station.
Table TilesTable(const LineFigures& figures);
Table YieldTable(const LineFigures& figures, const std::string& station);
Table ParetoTable(const LineFigures& figures, const std::string& station);
Table CapabilityTable(const LineFigures& figures, const std::string& station);
Table SerialTable(const std::vector<SerialRecord>& records);
Table SerialStepsTable(const SerialRecord& record);

// UTF-8 with a byte-order mark (a spreadsheet then reads the Chinese), RFC 4180, CRLF.
std::string CsvOf(const Table& table);

// The capability of one station, or none.
const StationCapability* CapabilityOfStation(const LineFigures& figures,
                                             const std::string& station);

} // namespace rtu::lineview
