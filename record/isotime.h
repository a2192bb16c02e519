#pragma once

#include <chrono>
#include <string>

namespace rtu {

// Local time as ISO 8601 with milliseconds and the UTC offset of that moment:
// "2026-12-15T09:42:30.125+08:00". The offset is always written as +hh:mm, also for UTC.
std::string IsoLocalTime(std::chrono::system_clock::time_point when);

} // namespace rtu
