#include "record/isotime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace rtu {

namespace {

// Seconds east of UTC in effect at `t`, and the local calendar fields.
long LocalFields(std::time_t t, std::tm& local) {
#ifdef _WIN32
    localtime_s(&local, &t);
    std::tm copy = local;
    // _mkgmtime reads the local fields as if they were UTC; the difference is the offset.
    return static_cast<long>(_mkgmtime(&copy) - t);
#else
    localtime_r(&t, &local);
    return local.tm_gmtoff;
#endif
}

} // namespace

std::string IsoLocalTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Floor, not truncation: a moment before 1970 keeps its millisecond in the right second.
    const auto ms = floor<milliseconds>(when);
    const auto secs = floor<seconds>(ms);
    const auto millis = (ms - secs).count();
    std::tm local{};
    const long offset = LocalFields(system_clock::to_time_t(secs), local);
    const int offsetMinutes = static_cast<int>(std::labs(offset) / 60 % (24 * 60));
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis), offset < 0 ? '-' : '+',
                  offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

} // namespace rtu
