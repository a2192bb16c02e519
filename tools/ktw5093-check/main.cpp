// ktw5093-check: checks a KTW5093 module against a plan and says PASS or FAIL with the evidence.
#include "check/plan.h"
#include "check/reports.h"
#include "check/runner.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#define RTU_ISATTY isatty
#define RTU_FILENO fileno
#endif

namespace {

constexpr const char* kProgram = "ktw5093-check";
constexpr int kUsageExit = 2;

// The runner a Ctrl-C stops; a signal handler can reach nothing else.
std::atomic<rtu::check::CheckRunner*> g_running{nullptr};

// The first Ctrl-C stops the check, which still puts the relays back; a second one ends the
// program at once for an operator who cannot wait for a module that no longer answers.
void StopOnSignal(int signal) {
    if (auto* runner = g_running.load()) {
        runner->RequestStop();
    }
    std::signal(signal, SIG_DFL);
}

int UsageError(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return kUsageExit;
}

// A report file that cannot be written is found before the port is touched.
bool CanAppendTo(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    return static_cast<bool>(file);
}

bool ColourWanted() {
#ifdef _WIN32
    return false; // older consoles print the escape sequences as text
#else
    return RTU_ISATTY(RTU_FILENO(stdout)) != 0 && std::getenv("NO_COLOR") == nullptr;
#endif
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Checks a KTW5093 module against a plan: reads every channel, walks the relays, "
                 "puts them back, and says PASS or FAIL.\nExit codes: 0 pass, 1 fail, 2 usage or "
                 "plan error, 3 line error (port, or no answer at all).",
                 kProgram};
    app.get_formatter()->column_width(30);
    std::string planPath;
    std::string port;
    std::string baud;
    std::string format;
    std::string address;
    std::string junitPath;
    std::string csvPath;
    std::string serial;
    bool quiet = false;
    app.add_option("--plan", planPath, "the check plan (TOML); required")
        ->required()
        ->type_name("FILE");
    app.add_option("--port", port, "serial port, e.g. ttyUSB0 or COM3 (default: the plan's)")
        ->type_name("NAME");
    app.add_option("--baud", baud, "line rate (default: the plan's, else 9600)")->type_name("RATE");
    app.add_option("--format", format,
                   "data bits, parity, stop bits: 8N1, 8E1, 7O2 (default: the plan's, else 8N1)")
        ->type_name("XPS");
    app.add_option("--address", address,
                   "slave address, 1..247, decimal or $1F / 0x1F (default: the plan's, else 1)")
        ->type_name("N");
    app.add_option("--junit", junitPath, "also write a JUnit XML report to FILE (default: none)")
        ->type_name("FILE");
    app.add_option("--csv", csvPath, "also append one record of the module to FILE (default: none)")
        ->type_name("FILE");
    app.add_option("--serial", serial,
                   "the module's serial number, for the records (default: "
                   "empty)")
        ->type_name("TEXT");
    app.add_flag("-q,--quiet", quiet, "print only the verdict line (default: the whole table)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }

    rtu::check::CheckPlan plan;
    rtu::check::LineChoice line;
    try {
        plan = rtu::check::LoadPlanFile(planPath);
        rtu::check::LineSection given;
        auto set = [&app](const char* name, const std::string& value) {
            return app.count(name) > 0 ? std::optional<std::string>(value) : std::nullopt;
        };
        given.port = set("--port", port);
        given.baud = set("--baud", baud);
        given.format = set("--format", format);
        given.address = set("--address", address);
        line = rtu::check::ResolveLine(given, plan);
    } catch (const rtu::check::PlanError& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        return kUsageExit;
    } catch (const std::invalid_argument& error) {
        return UsageError(error.what());
    }
    if (!junitPath.empty() && !CanAppendTo(junitPath)) {
        std::cerr << kProgram << ": " << junitPath << ": cannot write this report file\n";
        return kUsageExit;
    }
    if (!csvPath.empty()) {
        if (const std::string problem = rtu::check::CsvFileProblem(csvPath, plan);
            !problem.empty()) {
            std::cerr << kProgram << ": " << problem << '\n';
            return kUsageExit;
        }
    }

    rtu::check::CheckRunner runner(plan, line);
    g_running = &runner;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    rtu::check::CheckObserver quietObserver;
    const rtu::check::CheckOutcome outcome = runner.Run(quietObserver);
    g_running = nullptr;

    if (quiet) {
        std::cout << outcome.VerdictLine() << '\n';
    } else {
        rtu::check::WriteTable(std::cout, outcome, ColourWanted());
    }
    std::cout.flush();
    if (!outcome.lineMessage.empty()) {
        std::cerr << kProgram << ": " << outcome.lineMessage << '\n';
    }
    if (!outcome.relaysRestored) {
        std::cerr << kProgram
                  << ": the relays could not be put back as they were read at the "
                     "start; check the module before it leaves the line\n";
    }
    int exitCode = rtu::check::ExitCode(outcome.verdict);
    const rtu::check::ReportContext context{serial, planPath, line};
    try {
        if (!junitPath.empty()) {
            rtu::check::WriteJUnitFile(junitPath, outcome, context);
        }
        if (!csvPath.empty()) {
            rtu::check::AppendCsvFile(csvPath, outcome, context, plan);
        }
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        exitCode = kUsageExit;
    }
    return exitCode;
}
