// The default plan's run time against the virtual module, at 9600 and 115200 baud, set against
// the wire time of the frames it exchanged and against a shell script that calls mbpoll once per
// step. The module runs paced: a pseudo-terminal carries bytes at once, so the module holds each
// reply back by the wire time of its request and itself, as a real line would.
//
//   checkrun [RUNS]     (default 5 runs per rate; medians are printed)
#include "check/plan.h"
#include "check/runner.h"
#include "sim/ptyport.h"
#include "sim/servedmodule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Millis = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;

constexpr const char* kLink = "/tmp/ktw5093-checkrun";

// The virtual module on its pty, served from a thread, paced at the line rate.
rtu::sim::SimOptions PacedAt(int baud) {
    rtu::sim::SimOptions options;
    options.baud = baud;
    options.paced = true;
    return options;
}

class PacedModule {
public:
    explicit PacedModule(int baud)
        : m_port(kLink, PacedAt(baud).Timing()), m_module(m_port, PacedAt(baud)) {}

private:
    rtu::sim::PtyPort m_port;
    rtu::sim::ServedModule m_module;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimedCommand(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = Millis(Clock::now() - start).count();
    return status == 0 ? ms : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const rtu::check::CheckPlan plan = rtu::check::LoadPlanFile(KTW5093_DEFAULT_PLAN);
    const bool haveMbpoll = std::system("command -v mbpoll >/dev/null 2>&1") == 0;
    std::printf("default plan, %d runs per rate, medians; the module paced at the line rate\n",
                runs);
    std::printf("%8s %12s %12s %12s %8s %14s %14s %14s\n", "baud", "check ms", "no pause ms",
                "wire ms", "ratio", "program ms", "mbpoll ms", "mbpoll/check");
    for (const int baud : {9600, 115200}) {
        PacedModule module(baud);
        rtu::check::LineChoice line;
        line.port = kLink;
        line.baud = std::to_string(baud);
        std::vector<double> total, noPause, wire, program, mbpoll;
        bool passed = true;
        for (int run = 0; run < runs; ++run) {
            rtu::check::CheckRunner runner(plan, line);
            rtu::check::CheckObserver quiet;
            const rtu::check::CheckOutcome outcome = runner.Run(quiet);
            passed = passed && outcome.verdict == rtu::check::CheckVerdict::Pass;
            total.push_back(Millis(outcome.runTime).count());
            noPause.push_back(Millis(outcome.runTime - outcome.modePause).count());
            wire.push_back(Millis(outcome.wireTime).count());
            program.push_back(TimedCommand(std::string(KTW5093_CHECK_PATH) + " --quiet --plan " +
                                           KTW5093_DEFAULT_PLAN + " --port " + kLink + " --baud " +
                                           std::to_string(baud) + " >/dev/null"));
            if (haveMbpoll) {
                mbpoll.push_back(TimedCommand(std::string(KTW5093_MBPOLL_SCRIPT) + " " + kLink +
                                              " " + std::to_string(baud)));
            }
        }
        const double ratio = Median(noPause) / Median(wire);
        const double mb = haveMbpoll ? Median(mbpoll) : 0.0;
        std::printf("%8d %12.1f %12.1f %12.1f %8.2f %14.1f %14.1f %14.1f%s\n", baud, Median(total),
                    Median(noPause), Median(wire), ratio, Median(program), mb,
                    haveMbpoll ? mb / Median(program) : 0.0, passed ? "" : "  (a check FAILED)");
    }
    std::printf("ratio: check time without the 500 ms mode pause / wire time of its frames\n"
                "program: ktw5093-check as a process; mbpoll: bench/mbpoll-steps.sh, same "
                "exchanges, one mbpoll per step, no judging\n");
    return 0;
}
