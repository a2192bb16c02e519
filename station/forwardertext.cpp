#include "station/forwardertext.h"

namespace rtu::station {

namespace {

// libpq's reasons run over lines ("...failed: No such file or directory\n\tIs the server
// running..."): the status bar has one.
std::string OneLine(const std::string& reason) {
    std::string line;
    bool blank = false;
    for (const char c : reason) {
        const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (space) {
            blank = !line.empty();
            continue;
        }
        if (blank) {
            line += ' ';
            blank = false;
        }
        line += c;
    }
    return line;
}

} // namespace

std::string ForwarderStatusText(const Forwarder::Status& status) {
    std::string text = "数据库：";
    if (status.synced) {
        text += "已同步";
    } else if (!status.reason.empty()) {
        text += "待上传 " + std::to_string(status.pending) + " 条（" + OneLine(status.reason) +
                "，" + std::to_string(status.retryIn.count()) + " 秒后重试）";
    } else if (status.pending > 0) {
        text += "待上传 " + std::to_string(status.pending) + " 条";
    } else {
        text += "正在核对"; // before the first look at the file and the database
    }
    if (status.setAside > 0) {
        text += "；" + std::to_string(status.setAside) + " 条被拒收，已搁置（" +
                OneLine(status.setAsideReason) + "）";
    }
    return text;
}

std::string ForwarderToolTip(const Forwarder::Status& status, const std::string& resultsPath) {
    std::string tip = "数据库：" + status.database;
    if (status.setAside > 0) {
        tip += "\n被拒收的记录：" + Forwarder::RefusedPath(resultsPath);
    }
    return tip;
}

} // namespace rtu::station
