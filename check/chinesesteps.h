#pragma once

#include <string>

// The Chinese of the check's English step names and values (UTF-8), for the station and the
// reports written in Chinese. The records keep the English: other programs read them.
namespace rtu::check {

// "relay 2 on DO" -> "继电器2开 DO", "read 1 AIN0" -> "第1次读取 AIN0"; a name it does not
// know as it is.
std::string ChineseStepName(const std::string& step);

// A step's expected or measured word: "sent" -> "已发送", "echo" -> "回显"; anything else (a
// number, a reading) as it is.
std::string ChineseStepValue(const std::string& value);

} // namespace rtu::check
