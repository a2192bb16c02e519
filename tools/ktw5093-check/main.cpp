// ktw5093-check: checks a KTW5093 module against a plan and says PASS or FAIL with the evidence.
#include "check/plan.h"
#include "check/recordlayout.h"
#include "check/recordorigin.h"
#include "check/reportfile.h"
#include "check/reports.h"
#include "check/reporttexts.h"
#include "check/resultsfile.h"
#include "check/retest.h"
#include "check/runner.h"
#include "check/scanrule.h"
#include "check/sharedresults.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#define RTU_ISATTY isatty
#define RTU_FILENO fileno
#endif

namespace {

constexpr const char* kProgram = "ktw5093-check";
constexpr int kUsageExit = 2;

// The runner the end requests reach; a signal handler can reach nothing else.
std::atomic<rtu::check::CheckRunner*> g_running{nullptr};
std::atomic<int> g_endRequests{0};
std::atomic<bool> g_finished{false};

constexpr const char kStopping[] = "ktw5093-check: stopping after the exchange in progress, then "
                                   "putting the relays back (press Ctrl-C again not to wait for "
                                   "them)\n";
constexpr const char kNotWaiting[] = "ktw5093-check: not waiting for the relays: the table and the "
                                     "reports will name those that may be left switched\n";

void Say(const char* text, std::size_t length) {
#ifdef _WIN32
    std::fwrite(text, 1, length, stderr);
#else
    // write() is what a signal handler may call.
    if (::write(STDERR_FILENO, text, length) < 0) {
        // nowhere left to say it
    }
#endif
}

// Ctrl-C, SIGTERM (a service stop) and SIGHUP (a closed session) all end the check the same
// way, and never in the middle: the first stops it after the exchange in progress and still
// puts the relays back; any later one stops the waiting for the relays as well. Either way the
// program goes on to close the port (clearing its exclusive-use flag), print the table and
// write the reports whole.
void EndRequested() noexcept {
    const int count = ++g_endRequests;
    auto* runner = g_running.load();
    if (runner == nullptr) {
        return; // the check is over; the program is writing its reports
    }
    if (count == 1) {
        runner->RequestStop();
        Say(kStopping, sizeof kStopping - 1);
    } else {
        runner->RequestGiveUp();
        if (count == 2) {
            Say(kNotWaiting, sizeof kNotWaiting - 1);
        }
    }
}

#ifdef _WIN32
// The console's Ctrl-C and Ctrl-Break go on like signals. Closing the console window, logging
// off and shutting down end the process once this returns, so it gives the check a few seconds
// to end by itself first (the system allows five).
constexpr auto kCloseGrace = std::chrono::milliseconds(4500);

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        EndRequested();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        EndRequested();
        EndRequested();
        const auto until = std::chrono::steady_clock::now() + kCloseGrace;
        while (!g_finished && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void HandleEndRequests() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
void OnEndSignal(int /*signal*/) {
    const int saved = errno;
    EndRequested();
    errno = saved;
}

void HandleEndRequests() {
    // A reader of the output that went away (`| tee`, ended by the same Ctrl-C) must not end the
    // program with the port still open: the writes fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        // One the program was started to ignore (nohup, a background job) stays ignored.
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}
#endif

int UsageError(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return kUsageExit;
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
    std::string station = rtu::check::HostName();
    std::string operatorId;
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
    app.add_option("--station", station,
                   "the station's name, for the records (default: this computer's name)")
        ->type_name("NAME");
    app.add_option("--operator", operatorId, "who tests, for the records (default: empty)")
        ->type_name("ID");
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
    // A report that could not be written is found before the port is touched; neither file is
    // made yet, so a check that never ends leaves no empty one.
    if (!junitPath.empty()) {
        if (const std::string problem = rtu::check::ReplaceProblem(junitPath); !problem.empty()) {
            std::cerr << kProgram << ": " << junitPath << ": cannot write this report file ("
                      << problem << ")\n";
            return kUsageExit;
        }
    }
    // The serial and the operator as both programs take them, before anything is sent.
    for (const auto& [what, text] :
         {std::pair<const char*, const std::string&>{"serial", serial}, {"operator", operatorId}}) {
        if (text.empty()) {
            continue; // not given: a check without a record of who or what
        }
        const bool isSerial = std::string_view(what) == "serial";
        const rtu::check::ScanCheck checked = isSerial
                                                  ? rtu::check::CheckSerial(text, plan.station)
                                                  : rtu::check::CheckOperator(text, plan.station);
        if (!checked.Ok()) {
            std::cerr << kProgram << ": "
                      << rtu::check::ScanFaultText(checked, what, text, plan.station)
                      << "; nothing was sent to the module\n";
            return kUsageExit;
        }
    }
    // The serial's earlier tests in the results file: the retest policy. Its attempt is counted
    // again when the record is appended, under the file's lock, with what other programs added.
    rtu::check::RetestHistory history;
    std::optional<rtu::check::SharedResultsFile> results;
    if (!csvPath.empty()) {
        results.emplace(csvPath);
        const rtu::check::ResultsFileState state = results->Inspect(plan);
        if (!state.problem.empty()) {
            std::cerr << kProgram << ": " << state.problem << '\n';
            return kUsageExit;
        }
        if (state.contents.torn) {
            std::cerr << kProgram << ": " << csvPath << ":" << state.contents.torn->line
                      << ": the last line has no line end and does not read as a record (not "
                         "counted; the next record moves it to "
                      << rtu::check::TornLinesPath(csvPath) << ")\n";
        }
        for (const rtu::check::ResultRecord& record : state.contents.records) {
            if (!record.serial.empty()) {
                history.Add(record.serial, record.verdict);
            }
        }
    }
    const std::string recordedSerial = rtu::check::RecordText(serial);
    rtu::check::ReportContext context{serial, planPath, line};
    context.planSha256 = plan.sha256;
    context.station = station;
    context.operatorId = operatorId;
    context.software = rtu::check::SoftwareText(kProgram);
    if (!csvPath.empty() && !serial.empty()) {
        context.attempt = history.NextAttempt(recordedSerial);
    }
    const auto refusal = csvPath.empty() || serial.empty()
                             ? std::nullopt
                             : rtu::check::RetestRefusal(history, recordedSerial, plan.station);

    rtu::check::CheckOutcome outcome;
    if (refusal) {
        // Sent to repair: nothing goes to the module, the refusal is recorded.
        outcome = rtu::check::RefusedOutcome(*refusal, std::chrono::system_clock::now());
    } else {
        rtu::check::CheckRunner runner(plan, line);
        g_running = &runner;
        HandleEndRequests();
        rtu::check::CheckObserver quietObserver;
        outcome = runner.Run(quietObserver);
        g_running = nullptr;
    }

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
        std::cerr << kProgram << ": the relays were not put back as they were read at the start ("
                  << rtu::check::RelaysInDoubtText(outcome.relaysInDoubt)
                  << "); check the module before it leaves the line\n";
    }
    int exitCode = rtu::check::ExitCode(outcome.verdict);
    try {
        if (results) {
            // The attempt, the JUnit report and the row in one step under the file's lock: two
            // programs testing one serial at once count 1, 2.
            const std::size_t moved = results->Append(
                rtu::check::CsvHeader(plan), [&](const rtu::check::ResultsContents& added) {
                    for (const rtu::check::ResultRecord& record : added.records) {
                        if (!record.serial.empty()) {
                            history.Add(record.serial, record.verdict);
                        }
                    }
                    if (!serial.empty()) {
                        context.attempt = history.NextAttempt(recordedSerial);
                    }
                    if (!junitPath.empty()) {
                        rtu::check::WriteJUnitFile(junitPath, outcome, context);
                    }
                    return rtu::check::CsvRow(outcome, context, plan);
                });
            if (moved > 0) {
                std::cerr << kProgram << ": " << csvPath
                          << ": its last line, which did not read as a record (" << moved
                          << " bytes), was moved to " << rtu::check::TornLinesPath(csvPath) << '\n';
            }
        } else if (!junitPath.empty()) {
            rtu::check::WriteJUnitFile(junitPath, outcome, context);
        }
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        exitCode = kUsageExit;
    }
    g_finished = true;
    return exitCode;
}
