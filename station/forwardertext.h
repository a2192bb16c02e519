#pragma once

#include "database/connection.h"
#include "station/forwarder.h"

#include <string>

namespace rtu::station {

// The kind of fault a database error is, for the short word the status bar gives it.
Forwarder::Fault FaultOf(database::DatabaseError::Kind kind, const std::string& reason);

// The short word of a fault (UTF-8): "无法连接数据库", "登录被拒绝", ...; empty for none.
std::string FaultText(Forwarder::Fault fault);

// The status bar's words for the forwarder's state (UTF-8), short enough for the bar at
// 1280 px: "数据库：已同步", or "数据库：待上传 N 条（无法连接数据库，x 秒后重试）", the records
// not yet asked about, and the records set aside. The whole reason is in the tool tip.
std::string ForwarderStatusText(const Forwarder::Status& status);

// The tool tip: where the records go (host:port, database and user; never the password), the
// whole reason of the last fault, and where the refused ones are kept, with the last reason.
std::string ForwarderToolTip(const Forwarder::Status& status, const std::string& resultsPath);

} // namespace rtu::station
