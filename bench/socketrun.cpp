// Four test sockets against one: the default plan on four virtual modules at once, each check on
// its own worker thread as the station runs them, set against the same plan on one module alone,
// both measured in the same run. The modules run paced: a pseudo-terminal carries bytes at once,
// so each holds its replies back by the wire time of the request and the reply at 9600 baud, as
// a real line would; the sockets then share only the processor, as on a line.
//
//   socketrun [ROUNDS]    (default 5; medians are printed; exit 1 above the 1.15 goal)
#include "check/plan.h"
#include "moduleonpty.h"
#include "station/worker/stationrun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Millis = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;
using namespace rtu;

constexpr int kSockets = 4;
constexpr double kGoal = 1.15; // four sockets against one, at most
constexpr auto kGiveUp = std::chrono::minutes(2);

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Starts a check on each module at once and waits for the last; the wall time in ms, or -1
// when a check did not pass.
double RunTogether(const check::CheckPlan& plan, const std::vector<ModuleOnPty*>& modules) {
    std::vector<std::unique_ptr<station::StationRun>> runs;
    QEventLoop loop;
    int finished = 0;
    bool passed = true;
    for (std::size_t k = 0; k < modules.size(); ++k) {
        runs.push_back(std::make_unique<station::StationRun>());
        QObject::connect(runs.back().get(), &station::StationRun::finished, &loop,
                         [&](const check::CheckOutcome& outcome) {
                             passed = passed && outcome.verdict == check::CheckVerdict::Pass;
                             if (++finished == static_cast<int>(modules.size())) {
                                 loop.quit();
                             }
                         });
    }
    QTimer::singleShot(kGiveUp, &loop, [&] {
        passed = false;
        loop.quit();
    });
    const auto start = Clock::now();
    for (std::size_t k = 0; k < modules.size(); ++k) {
        check::LineChoice line;
        line.port = modules[k]->Link().toStdString();
        runs[k]->Start(plan, line);
    }
    loop.exec();
    const double ms = Millis(Clock::now() - start).count();
    return passed && finished == static_cast<int>(modules.size()) ? ms : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const check::CheckPlan plan = check::LoadPlanFile(KTW5093_DEFAULT_PLAN);
    std::vector<std::unique_ptr<ModuleOnPty>> owned;
    std::vector<ModuleOnPty*> modules;
    for (int k = 0; k < kSockets; ++k) {
        owned.push_back(std::make_unique<ModuleOnPty>(QStringList{"--paced", "--baud", "9600"}));
        modules.push_back(owned.back().get());
    }
    std::printf("default plan at 9600 baud, modules paced at the line rate, %d rounds\n", rounds);
    std::printf("%6s %14s %14s %8s\n", "round", "1 socket ms", "4 sockets ms", "ratio");
    std::vector<double> alone, together;
    bool allPassed = true;
    for (int round = 1; round <= rounds; ++round) {
        // Taken in turns, so that a slower patch of the machine falls on both.
        const bool aloneFirst = round % 2 == 1;
        double one = 0.0;
        double four = 0.0;
        if (aloneFirst) {
            one = RunTogether(plan, {modules.front()});
            four = RunTogether(plan, modules);
        } else {
            four = RunTogether(plan, modules);
            one = RunTogether(plan, {modules.front()});
        }
        allPassed = allPassed && one > 0 && four > 0;
        alone.push_back(one);
        together.push_back(four);
        std::printf("%6d %14.1f %14.1f %8.3f\n", round, one, four, four / one);
    }
    const double ratio = Median(together) / Median(alone);
    std::printf("median %13.1f %14.1f %8.3f   goal: at most %.2f: %s%s\n", Median(alone),
                Median(together), ratio, kGoal, ratio <= kGoal ? "met" : "NOT MET",
                allPassed ? "" : "  (a check did not pass)");
    return allPassed && ratio <= kGoal ? 0 : 1;
}
