/*
 * Words the check's results and faults for the operator, mostly in Chinese. The functions keep no
 * state: each builds its text from its arguments alone. Text or faults without a wording of their
 * own fall back to the message they came with, so nothing is lost, only left untranslated. Where
 * there is nothing to report, such as no relay found on or a scan without fault, the result is
 * empty and callers can test for that. LineFaultText hands a port that would not open to
 * PortProblemText.
 */
#include "station/stationwords.h"

#include "check/chinesesteps.h"
#include "link/netaddress.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace rtu::station {

std::string StepNameText(const std::string& step) {
    return check::ChineseStepName(step);
}

std::string StepValueText(const std::string& value) {
    return check::ChineseStepValue(value);
}

// Only answers of ask steps are translated, since another kind of step may hold the same word as a
// plain value. The comparisons are exact, so they must follow the wording the check writes.
std::string AskAnswerWords(const check::StepResult& step, const std::string& text) {
    if (step.kind != check::kAskStepKind) {
        return text;
    }
    if (text == "yes") {
        return "是";
    }
    if (text == "no") {
        return "否";
    }
    if (text == "done") {
        return "完成";
    }
    if (text == "not answered") {
        return "未回答";
    }
    constexpr std::string_view kNoAnswerWithin = "no answer within ";
    const std::string_view said = text;
    // The size test keeps prefix and suffix from sharing a space: "no answer within s" has 18
    // characters and passes both other tests, but 18 - 17 - 2 would wrap around below.
    if (said.size() >= kNoAnswerWithin.size() + 2 && said.starts_with(kNoAnswerWithin) &&
        said.ends_with(" s")) {
        // "no answer within 30 s" has 21 characters, so 21 - 17 - 2 = 2 are taken from position
        // 17: "30".
        const std::string_view seconds = said.substr(
            kNoAnswerWithin.size(), said.size() - kNoAnswerWithin.size() - 2);
        return std::string(seconds) + " 秒内未回答";
    }
    return text;
}

// Empty both when the relays' state at the start is not known and when none was on.
std::string RelaysFoundOnText(const check::CheckOutcome& outcome, const check::CheckPlan& plan) {
    if (!outcome.relaysAtStart) {
        return {};
    }
    std::string on;
    for (std::size_t r = 0; r < outcome.relaysAtStart->size(); ++r) {
        if ((*outcome.relaysAtStart)[r] != 0) {
            // Outputs are numbered from 1: states 1, 0, 1 give "DO1、DO3".
            on += (on.empty() ? "DO" : "、DO") + std::to_string(r + 1);
        }
    }
    if (on.empty()) {
        return {};
    }
    // Says the relays were switched off only when the plan asks for it and the restoring is
    // reported done; otherwise only the state at the start is told.
    const bool switchedOff = plan.relaysLeft == check::RelaysLeft::Off && outcome.relaysRestored;
    return "开始时继电器 " + on + " 为开" + (switchedOff ? "，已关闭" : "");
}

// The same kind reads differently for a network port: NoSuchPort then means an address that is not
// valid, so the accepted forms are listed. `failure.group` is used only for NoPermission.
std::string PortProblemText(const OpenFailure& failure, const std::string& port) {
    switch (failure.kind) {
    case OpenFailureKind::NoSuchPort:
        if (IsNetworkPortName(port)) {
            return "网络地址 " + port +
                   " 无效（可用的形式：socket://HOST:PORT、rfc2217://HOST:PORT 或 "
                   "modbus-tcp://HOST[:PORT]）";
        }
        return "串口 " + port + " 不存在";
    case OpenFailureKind::InUse:
        if (IsNetworkPortName(port)) {
            return "串口服务器 " + port + " 的串口被另一个客户端占用";
        }
        return "串口 " + port + " 被其他程序占用";
    case OpenFailureKind::NoPermission:
        return "无权打开串口 " + port + "：它属于用户组 " + failure.group +
               "；请把用户加入该组（sudo usermod -aG " + failure.group + " \"$USER\"）后重新登录";
    case OpenFailureKind::NotASerialPort:
        return port + " 不是串口";
    case OpenFailureKind::ConnectionRefused:
        return "无法连接 " + port + "：对方拒绝连接（该地址和端口上没有服务器）";
    case OpenFailureKind::UnknownHost:
        return "无法连接 " + port + "：主机名不存在";
    case OpenFailureKind::ConnectTimedOut:
        return "无法连接 " + port + "：连接超时（服务器不可达或已关机）";
    case OpenFailureKind::NotASerialServer:
        return port + " 不是串口服务器（" + failure.text + "）";
    // Listed rather than left to a default label, so that a compiler's switch warning can point
    // out a kind added later.
    case OpenFailureKind::Other:
    case OpenFailureKind::None:
        break;
    }
    // The serial layer's own message, in English as the window shows it.
    return "串口 " + port + " 无法打开：" + failure.text;
}

std::string LineFaultText(const check::CheckOutcome& outcome, const std::string& port) {
    switch (outcome.lineFault) {
    case check::LineFault::Open:
        return PortProblemText(outcome.openFailure, port);
    case check::LineFault::NoModule:
        return "模块无应答（检查串口、波特率、数据格式、子站地址和接线）";
    case check::LineFault::Lost:
        // The network case must be asked before the plain deviceGone one, which would otherwise
        // blame a pulled USB converter for a closed connection.
        if (outcome.deviceGone && IsNetworkPortName(port)) {
            return "网络连接中断：" + port + " 的连接已断开（服务器关闭了连接或已关机）";
        }
        if (outcome.deviceGone) {
            return "串口通信中断：串口 " + port + " 已断开（模块或 USB 转换器被拔出或断电）";
        }
        return "串口通信中断：" + outcome.lineMessage;
    case check::LineFault::None:
        break;
    }
    return outcome.lineMessage;
}

// `field` picks both the subject of the sentence and which of the policy's patterns is quoted.
std::string ScanProblemText(const check::ScanCheck& check, ScanField field,
                            const check::StationSection& policy) {
    const std::string name = field == ScanField::Serial ? "序列号" : "操作员工号";
    switch (check.fault) {
    case check::ScanFault::None:
        return {};
    case check::ScanFault::Empty:
        return name + "为空";
    case check::ScanFault::TooLong:
        return name + "有 " + std::to_string(check.characters) + " 个字符，最多 " +
               std::to_string(check::kLongestScan) + " 个";
    case check::ScanFault::NotUtf8:
        return name + "不是 UTF-8 文字";
    case check::ScanFault::Control:
        return name + "的第 " + std::to_string(check.at) + " 个字符是控制字符（如制表符、换行）";
    case check::ScanFault::FormulaStart:
        return name + "以 =、+、- 或 @ 开头，电子表格会把它当作公式执行";
    case check::ScanFault::PatternMismatch:
        // The parentheses are needed: + binds tighter than ?:, so without them the text built so
        // far would become part of the condition.
        return name + "与测试方案的 " +
               (field == ScanField::Serial ? "serial_pattern（" + policy.serialPattern
                                           : "operator_pattern（" + policy.operatorPattern) +
               "）不符";
    }
    return {};
}

// A replaced file is reported ahead of any other problem, because the counts no longer belong to
// it. StationLedger::Restore calls this even after a good read, and then the empty `problem` is
// returned.
std::string ResultsProblemText(const check::ResultsFileState& state, const std::string& path) {
    if (state.replaced) {
        return path + "：结果文件在本班次中被移走、删除或替换，今日的计数和测试次数已与它不符：" +
               "请放回原文件，或重新启动测试站以按现在的文件继续";
    }
    if (state.problemKind == check::ResultsFileError::Kind::NotUtf8) {
        return path + "：第 " + std::to_string(state.problemLine) +
               " 行不是 UTF-8 编码的文字（可能被电子表格以 GBK 等编码保存）：请在电子表格中"
               "另存为“CSV UTF-8”，或换一个结果文件";
    }
    return state.problem;
}

} // namespace rtu::station
