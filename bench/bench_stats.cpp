// The statistics of a year's records, the results file already read: the whole population of
// 1,000,000 judged modules (goal: at most 1 s), and the station's window of the last 50 after a
// module (its share of the station's update: the goal for the whole update is 5 ms of the GUI
// thread). Prints its figures; run by scripts/bench bench_stats.
#include "stats/report.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

using namespace rtu;

std::vector<check::ResultRecord> YearOfRecords(std::size_t count) {
    std::vector<check::ResultRecord> records(count);
    std::mt19937 random(5093);
    std::normal_distribution<double> noise(0.0, 0.01);
    const auto start = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
    for (std::size_t i = 0; i < count; ++i) {
        check::ResultRecord& r = records[i];
        r.time = start + std::chrono::seconds(30 * i);
        r.station = i % 3 == 0 ? "L1" : "L2";
        r.serial = "SN" + std::to_string(i);
        r.planSha256 = "abc";
        for (int k = 0; k < rtu::kAnalogInputs; ++k) {
            r.analog[static_cast<std::size_t>(k)] =
                static_cast<float>(2.0 + 2.0 * k + noise(random));
        }
        const bool fail = i % 97 == 0;
        r.verdict = fail ? check::CheckVerdict::Fail : check::CheckVerdict::Pass;
        r.firstFailure = fail ? "read 1 AIN" + std::to_string(i % 8) : "";
        r.marginal = i % 41 == 0 ? "AIN1" : "";
    }
    return records;
}

check::CheckPlan EightChannels() {
    check::CheckPlan plan;
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        plan.analog[static_cast<std::size_t>(k)] =
            check::AnalogLimits{1.9 + 2.0 * k, 2.1 + 2.0 * k, "V", 10.0};
    }
    return plan;
}

// The wall time of one run, and the processor time beside it: on a shared machine the wall time
// also counts the waits for a core.
struct Took {
    double wall = 0.0; // ms
    double cpu = 0.0;  // ms
};
template <typename F> Took Milliseconds(int repeats, F&& run) {
    const auto begin = std::chrono::steady_clock::now();
    const std::clock_t cpuBegin = std::clock();
    for (int i = 0; i < repeats; ++i) {
        run();
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
    const double cpu = 1000.0 * static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
    return {took.count() / repeats, cpu / repeats};
}

} // namespace

int main() {
    constexpr std::size_t kRecords = 1000000;
    const std::vector<check::ResultRecord> records = YearOfRecords(kRecords);
    const check::CheckPlan plan = EightChannels();
    std::size_t modules = 0;

    stats::Selection whole;
    whole.lastModules = 0;
    const Took all =
        Milliseconds(3, [&] { modules = stats::BuildReport(records, whole, &plan).modules; });
    std::printf("whole population: %zu records, 8 channels: %.1f ms, %.1f ms of processor time "
                "(goal: at most 1000 ms)\n",
                modules, all.wall, all.cpu);

    stats::Selection station;
    station.station = "L1";
    station.lastModules = 0;
    const Took one =
        Milliseconds(3, [&] { modules = stats::BuildReport(records, station, &plan).modules; });
    std::printf("one station's:    %zu records: %.1f ms, %.1f ms of processor time\n", modules,
                one.wall, one.cpu);

    const Took window = Milliseconds(
        200, [&] { modules = stats::BuildReport(records, stats::Selection{}, &plan).modules; });
    std::printf("the last %zu of %zu records (the station's window after a module): %.3f ms\n",
                modules, kRecords, window.wall);
    return all.wall <= 1000.0 ? 0 : 1;
}
