#pragma once

#include "check/runner.h"
#include "link/serialcomm.h"

#include <string>

// The station's Chinese for what the check says in English (UTF-8). The records keep the
// check's own English step names: other programs read them.
namespace rtu::station {

// "relay 2 on DO" -> "继电器2开 DO", "read 1 AIN0" -> "第1次读取 AIN0"; a name it does not
// know as it is.
std::string StepNameText(const std::string& step);

// Why `port` cannot be opened or is not there: "串口 ttyUSB9 不存在".
std::string PortProblemText(const OpenFailure& failure, const std::string& port);

// What was wrong with the line of a check that ended in a line fault.
std::string LineFaultText(const check::CheckOutcome& outcome, const std::string& port);

} // namespace rtu::station
