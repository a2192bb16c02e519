/*
 * Sorts a database error into a Fault by its kind and the words of its message, and puts a
 * forwarder's Status into Chinese for the status bar and its tool tip. The bar gets the fault's
 * short word with the counts and the seconds to the next try; the tool tip gets the whole reason,
 * folded to one line. Nothing here keeps state: each text is built afresh from the Status handed
 * in.
 */
#include "station/forwardertext.h"

namespace rtu::station {

namespace {

using Fault = Forwarder::Fault;

// libpq's reasons run over lines ("...failed: No such file or directory\n\tIs the server
// running..."): one line, for the tool tip's paragraph.
std::string OneLine(const std::string& reason) {
    std::string line;
    // A run of white space only sets this flag, and one space is written before the next visible
    // character: "failed\n\tIs" becomes "failed Is", and blanks at either end vanish.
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

bool Says(const std::string& reason, const char* words) {
    return reason.find(words) != std::string::npos;
}

} // namespace

Fault FaultOf(database::DatabaseError::Kind kind, const std::string& reason) {
    using Kind = database::DatabaseError::Kind;
    // Looked for before the kind, so that a read-only server is told the same way whether or not
    // the error came as a connection's.
    if (Says(reason, "read-only")) {
        return Fault::ReadOnly;
    }
    if (kind == Kind::Connection) {
        // libpq says a refused login in the server's words, without a code to tell it by.
        if (Says(reason, "authentication failed") || Says(reason, "no password supplied") ||
            Says(reason, "pg_hba.conf") || Says(reason, "password is required") ||
            (Says(reason, "role \"") && Says(reason, "does not exist"))) {
            return Fault::Login;
        }
        return Fault::Unreachable;
    }
    if (Says(reason, "permission denied")) {
        return Fault::Permission;
    }
    return Fault::Schema;
}

std::string FaultText(Fault fault) {
    switch (fault) {
    case Fault::None:
        return {};
    case Fault::Unreachable:
        return "无法连接数据库";
    case Fault::Login:
        return "登录被拒绝";
    case Fault::ReadOnly:
        return "数据库只读";
    case Fault::Schema:
        return "数据库版本不符";
    case Fault::Permission:
        return "数据库权限不足";
    case Fault::ResultsFile:
        return "结果文件有误";
    }
    return {};
}

std::string ForwarderStatusText(const Forwarder::Status& status) {
    std::string text = "数据库：";
    const std::string unchecked =
        status.unchecked > 0 ? std::to_string(status.unchecked) + " 条未核对" : std::string();
    if (status.synced) {
        text += "已同步";
    } else if (!status.reason.empty()) {
        // A reason that came without a fault is shown as Unreachable, so that the brackets do not
        // open on an empty word.
        const std::string fault =
            FaultText(status.fault == Fault::None ? Fault::Unreachable : status.fault);
        // With 0 pending and 5 unchecked only "5 条未核对" is shown; with 3 and 5, "待上传 3 条，5 条未核对".
        // With neither, "待上传 0 条" stands, so that the brackets have something to follow.
        if (status.pending > 0 || unchecked.empty()) {
            text += "待上传 " + std::to_string(status.pending) + " 条";
            if (!unchecked.empty()) {
                text += "，";
            }
        }
        text += unchecked + "（" + fault + "，" + std::to_string(status.retryIn.count()) +
                " 秒后重试）";
    } else if (status.pending > 0) {
        text += "待上传 " + std::to_string(status.pending) + " 条";
    } else {
        text += "正在核对"; // before the first look, and while the server is asked again
    }
    // Added after whichever state was chosen, so it can follow "已同步" too.
    if (status.setAside > 0) {
        text += "；" + std::to_string(status.setAside) + " 条记录被拒收";
    }
    return text;
}

std::string ForwarderToolTip(const Forwarder::Status& status, const std::string& resultsPath) {
    std::string tip = "数据库：" + status.database;
    if (!status.reason.empty()) {
        tip += "\n原因：" + OneLine(status.reason);
    }
    if (status.unchecked > 0) {
        tip += "\n未核对：启动前的 " + std::to_string(status.unchecked) +
               " 条记录，数据库可达后核对是否已在库中";
    }
    if (status.setAside > 0) {
        tip += "\n被拒收的记录已搁置在：" + Forwarder::RefusedPath(resultsPath);
        if (!status.setAsideReason.empty()) {
            tip += "\n拒收原因：" + OneLine(status.setAsideReason);
        }
    }
    return tip;
}

} // namespace rtu::station
