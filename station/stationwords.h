#pragma once

#include "check/resultsfile.h"
#include "check/runner.h"
#include "check/scanrule.h"
#include "link/serialcomm.h"

#include <string>

// The station's Chinese for what the check says in English (UTF-8). The records keep the
// check's own English step names: other programs read them.
namespace rtu::station {

// "relay 2 on DO" -> "继电器2开 DO", "read 1 AIN0" -> "第1次读取 AIN0"; a name it does not
// know as it is.
std::string StepNameText(const std::string& step);
// A step's expected or measured word: "sent" -> "已发送", "echo" -> "回显"; a value as it is.
std::string StepValueText(const std::string& value);

// What an operator's step expected or was answered, as the station says it: "是", "否", "完成",
// "60 秒内未回答"; a value, and any other step's text, as it is.
std::string AskAnswerWords(const check::StepResult& step, const std::string& text);

// A module found with a relay on (a check cut short left it so): "开始时继电器 DO2 为开，已关闭";
// empty when every relay was off.
std::string RelaysFoundOnText(const check::CheckOutcome& outcome, const check::CheckPlan& plan);

// Why `port` cannot be opened or is not there: "串口 ttyUSB9 不存在".
std::string PortProblemText(const OpenFailure& failure, const std::string& port);

// What was wrong with the line of a check that ended in a line fault.
std::string LineFaultText(const check::CheckOutcome& outcome, const std::string& port);

// Why a serial or an operator is refused (check/scanrule.h): "序列号有 200 个字符，最多 128 个".
enum class ScanField { Serial, Operator };
std::string ScanProblemText(const check::ScanCheck& check, ScanField field,
                            const check::StationSection& policy);

// Why the results file cannot be read, in Chinese where the station knows the kind (a file not
// in UTF-8, a file moved away or replaced); else "path:line: reason" as the check says it.
std::string ResultsProblemText(const check::ResultsFileState& state, const std::string& path);

} // namespace rtu::station
