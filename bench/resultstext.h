#pragma once
// Results files of a busy line for the benchmarks: `records` records of a 3-read plan (the
// default plan's), ten tests of each serial, one every 20 s, a seventh of them failing.
#include "check/recordlayout.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace bench {

inline constexpr int kReads = 3;

inline std::string ResultsHeader() {
    std::string text;
    for (const std::string& name : rtu::check::RecordColumns(kReads)) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text + "\r\n";
}

// Record `i`, its line end included; `sha256` the plan's.
inline std::string ResultsRow(std::int64_t i, const std::string& plan, const std::string& sha256) {
    const std::string values = ",4.020,12.000,6.000,8.000,10.000,12.000,14.000,16.000,0,0,0,1";
    const auto when = std::chrono::sys_seconds{std::chrono::seconds{1765000000 + 20 * i}};
    char stamp[32];
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012lld", static_cast<long long>(i));
    std::string text = std::string(stamp) + ",line3-bench2,,E1042,KTW5093-" +
                       std::to_string(i / 10) + "," + std::to_string(i % 10 + 1) +
                       (i % 7 == 0 ? ",FAIL,read 1 AIN1," : ",PASS,,") + "," + plan + "," + sha256 +
                       ",ktw5093-station 1.3,23,1,13.9,yes," + id + ",0,0,0,0";
    for (int r = 0; r < kReads; ++r) {
        text += values;
    }
    return text + "\r\n";
}

inline std::string ResultsText(std::int64_t records) {
    std::string text = ResultsHeader();
    for (std::int64_t i = 0; i < records; ++i) {
        text += ResultsRow(i, "plans/line3.toml",
                           "9f2c6d1e0b7a4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c9d");
    }
    return text;
}

} // namespace bench
