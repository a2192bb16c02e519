#pragma once

#include "station/forwarder.h"

#include <string>

namespace rtu::station {

// The status bar's words for the forwarder's state (UTF-8): "数据库：已同步", or
// "数据库：待上传 N 条（原因，x 秒后重试）", and the records set aside with the last reason.
std::string ForwarderStatusText(const Forwarder::Status& status);

// The tool tip: where the records go (host, database and user; never the password) and where
// the refused ones are kept.
std::string ForwarderToolTip(const Forwarder::Status& status, const std::string& resultsPath);

} // namespace rtu::station
