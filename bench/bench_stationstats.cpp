// The station's update after a module on the GUI thread (goal: at most 5 ms): the record into
// the window of the last 50, the figures recomputed, the drift warning (of each of four sockets)
// and the "统计" page
// redrawn while it is shown (the dearest case: behind the test view it only keeps the figures),
// the painting that follows in the event loop counted.
// Prints its figures; run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_stationstats.
#include "station/linestatistics.h"
#include "station/window/statspage.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace rtu;

check::ResultRecord Module(std::size_t i, std::mt19937& random) {
    std::normal_distribution<double> noise(0.0, 0.01);
    check::ResultRecord r;
    r.time =
        std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::seconds(30 * i);
    r.serial = "SN" + std::to_string(i);
    r.socket = std::to_string(i % 4 + 1); // four sockets in turn: each judged on its own
    r.planSha256 = "abc";
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        r.analog[static_cast<std::size_t>(k)] = static_cast<float>(2.0 + 2.0 * k + noise(random));
    }
    const bool fail = i % 13 == 0;
    r.verdict = fail ? check::CheckVerdict::Fail : check::CheckVerdict::Pass;
    r.firstFailure = fail ? "read 1 AIN" + std::to_string(i % 8) : "";
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    check::CheckPlan plan;
    plan.sha256 = "abc";
    for (int k = 0; k < rtu::kAnalogInputs; ++k) {
        plan.analog[static_cast<std::size_t>(k)] =
            check::AnalogLimits{1.9 + 2.0 * k, 2.1 + 2.0 * k, "V", 10.0};
    }
    std::mt19937 random(5093);
    station::LineStatistics statistics;
    std::size_t next = 0;
    for (; next < stats::kDefaultLastModules; ++next) {
        statistics.Add(Module(next, random));
    }
    station::StatsPage page;
    page.resize(1280, 900);
    page.show();
    QCoreApplication::processEvents();
    constexpr int kModules = 200;
    std::vector<double> took;
    for (int m = 0; m < kModules; ++m, ++next) {
        const check::ResultRecord record = Module(next, random);
        const auto begin = std::chrono::steady_clock::now();
        statistics.Add(record);
        stats::StatsReport report = statistics.Report(plan, std::chrono::seconds(0));
        const auto warnings = statistics.Drifts(plan);
        page.Show(std::move(report));
        QCoreApplication::processEvents(); // the painting it asked for, on the same thread
        took.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count());
        if (warnings.size() > rtu::kAnalogInputs * 4) {
            return 1; // never: keeps the warnings computed
        }
    }
    // Behind the test view: the figures and the warning only, drawn when the page is opened.
    page.hide();
    std::vector<double> hidden;
    for (int m = 0; m < kModules; ++m, ++next) {
        const auto begin = std::chrono::steady_clock::now();
        statistics.Add(Module(next, random));
        stats::StatsReport report = statistics.Report(plan, std::chrono::seconds(0));
        const auto warnings = statistics.Drifts(plan);
        page.Show(std::move(report));
        QCoreApplication::processEvents();
        hidden.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count());
        if (warnings.size() > rtu::kAnalogInputs * 4) {
            return 1;
        }
    }
    std::sort(hidden.begin(), hidden.end());
    std::printf("page behind the test view: median %.3f ms, worst %.3f ms\n",
                hidden[hidden.size() / 2], hidden.back());
    std::sort(took.begin(), took.end());
    std::printf("station update after a module, 8 channels, last %zu modules, page shown:\n"
                "  median %.2f ms, 95th percentile %.2f ms, worst %.2f ms over %d modules "
                "(goal: at most 5 ms)\n",
                stats::kDefaultLastModules, took[took.size() / 2], took[took.size() * 95 / 100],
                took.back(), kModules);
    return 0;
}
