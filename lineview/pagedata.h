#pragma once

#include "lineview/linedata.h"
#include "lineview/watcher.h"

#include <string>

namespace rtu::lineview {

// The snapshot as the page reads it (JSON): the state, the tiles, and every table by station.
std::string SnapshotJson(const Snapshot& snapshot);
// A serial's history (JSON): its records table, and each record's steps table.
std::string SerialJson(const std::string& serial, const std::vector<SerialRecord>& records);

// The charts, drawn by the statistics report's code. An empty `station`: every station.
std::string YieldSvg(const LineFigures& figures, const std::string& station);
std::string ParetoSvg(const LineFigures& figures, const std::string& station);
// "histogram" or "control" of a channel of a station's capability; empty when there is none.
std::string ChannelSvg(const LineFigures& figures, const std::string& station, int channel,
                       const std::string& kind);

} // namespace rtu::lineview
