#pragma once

#include "bytes.h"
#include "statustargets.h"

#include <string>

namespace rtu {

inline constexpr std::size_t kStatusReplyLength = 53;
inline constexpr const char* kCrcFailedLine = "CRC校验失败！";

// Checks the block's trailing CRC and applies the 24 status registers to `targets`: sixteen log
// lines, sixteen list cells, eight gauges and their labels, four LEDs and four rocker switches.
// A bad CRC gives only the check-failure line. A block with a good CRC but shorter than a status
// reply changes nothing. A NaN analog value gets its NAN texts but leaves its gauge alone.
void DecodeStatusReply(const ByteString& block, StatusTargets& targets,
                       const std::string& decimalSeparator = ".");

} // namespace rtu
