// ktw5093-check: checks a KTW5093 module against a plan and says PASS or FAIL with the evidence.
#include "check/plan.h"
#include "check/recordorigin.h"
#include "check/reportfile.h"
#include "check/reports.h"
#include "check/reporttexts.h"
#include "check/resultsfile.h"
#include "check/resultsupgrade.h"
#include "check/retest.h"
#include "check/scanrule.h"
#include "check/runner.h"
#include "check/utf8arguments.h"
#include "station/commandbooks.h"
#include "station/lineoptions.h"
#include "station/visit.h"
#include "scancommand.h"
#include "statscommand.h"
#include "terminaldesk.h"

#ifdef RTU_WITH_DATABASE
#include "database/connection.h"
#include "database/upload.h"
#endif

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
// The record reached no place at all (no --csv, and the database could not take it): never to
// be taken for an ordinary verdict by the script that called the check.
constexpr int kNotRecordedExit = 6;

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

// A person who can answer the plan's asks: the input is a terminal.
bool SomebodyAtTheTerminal() {
#ifdef _WIN32
    // _isatty is true for NUL as well (a character device): only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return RTU_ISATTY(RTU_FILENO(stdin)) != 0;
#endif
}

std::string NamesText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "'" : ", '") + name + "'";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // Windows hands main its arguments in the ANSI code page; these are the wide ones as UTF-8.
    const rtu::check::Utf8Arguments arguments(argc, argv);
    if (arguments.Count() > 1 && std::string(arguments.Values()[1]) == "stats") {
        return RunStatsCommand(arguments.Count() - 1, arguments.Values() + 1);
    }
    if (ktw5093check::WantsScan(arguments.Count(), arguments.Values())) {
        return ktw5093check::RunScan(arguments.Count(), arguments.Values()); // needs no plan
    }
    CLI::App app{"Checks a KTW5093 module against a plan: reads every channel, walks the relays, "
                 "puts them back, and says PASS or FAIL.\nExit codes: 0 pass, 1 fail, 2 usage or "
                 "plan error, 3 line error (port, or no answer at all), 6 the record reached "
                 "neither the --csv "
                 "file nor the database.\nThe measurement statistics of results files: ktw5093-check stats "
                 "--help.\nWith --scan it looks for a module whose rate, format or address is "
                 "unknown (ktw5093-check --scan --help).",
                 kProgram};
    app.get_formatter()->column_width(30);
    std::string planPath;
    std::string junitPath;
    std::string csvPath;
    std::string serial;
    std::string station = rtu::check::HostName();
    std::string operatorId;
    bool quiet = false;
    std::string database;
    std::vector<std::string> answerTexts;
    app.add_option("--plan", planPath, "the check plan (TOML); required")
        ->required()
        ->type_name("FILE");
    const rtu::station::LineOptions line(app);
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
#ifdef RTU_WITH_DATABASE
    app.add_option("--database", database,
                   "also send the record to the line database: a libpq connection string or "
                   "URI, its password from ~/.pgpass or the service file (default: "
                   "KTW5093_DATABASE, else none); with --csv a record it cannot take stays "
                   "there for 'ktw5093-db upload'")
        ->type_name("CONNINFO");
#else
    app.add_option("--database", database,
                   "not available: this build has no database client (libpq)")
        ->type_name("CONNINFO");
#endif
    app.add_option("--answer", answerTexts,
                   "answers the plan's operator step NAME ([[ask]]): yes or no, done, or the "
                   "value typed; repeatable (default: asked at the terminal; with no terminal a "
                   "plan with unanswered steps is refused)")
        ->type_name("NAME=ANSWER")
        ->allow_extra_args(false); // one answer per --answer
    app.add_flag("-q,--quiet", quiet, "print only the verdict line (default: the whole table)");
    try {
        app.parse(arguments.Count(), arguments.Values());
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    if (const rtu::check::ScanCheck checked = rtu::check::CheckStation(station);
        !station.empty() && !checked.Ok()) {
        return UsageError("--station: " +
                          rtu::check::ScanFaultText(checked, "station", station, {}));
    }

    rtu::check::CheckPlan plan;
    try {
        plan = rtu::check::LoadPlanFile(planPath);
    } catch (const rtu::check::PlanError& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        return kUsageExit;
    }
    // A script must never wait for a person: steps nobody can answer refuse the plan before
    // anything is sent.
    const rtu::check::GivenAnswers given = rtu::check::ParseGivenAnswers(plan, answerTexts);
    if (!given.problem.empty()) {
        return UsageError(given.problem);
    }
    if (const auto open = rtu::check::UnansweredAsks(plan, given.answers);
        !open.empty() && !SomebodyAtTheTerminal()) {
        std::cerr << kProgram << ": " << plan.source << ": the operator steps "
                  << NamesText(open)
                  << " have no answer and there is no terminal to ask them at; give each with "
                     "--answer \"NAME=ANSWER\"; nothing was sent to the module\n";
        return kUsageExit;
    }
    ktw5093check::TerminalDesk desk(given.answers, std::cin, std::cerr);
#ifdef RTU_WITH_DATABASE
    if (app.count("--database") == 0) {
        database = rtu::database::ChosenConninfo({});
    }
    const bool toDatabase = !database.empty();
    if (toDatabase) {
        try {
            rtu::database::ConninfoSummary(database); // a string libpq cannot read is a usage error
        } catch (const rtu::database::DatabaseError& error) {
            return UsageError(error.what());
        }
    }
#else
    if (app.count("--database") > 0) {
        return UsageError("--database: this build has no database client (libpq)");
    }
#endif
    // The module's visit, as the station's sockets make it: the line, the reports, the serial's
    // earlier tests in the results file and the retest policy, then the check.
    rtu::station::Scan scan;
    scan.serial = serial;
    scan.operatorId = operatorId;
    scan.line = line.Given();
    rtu::station::CommandBooks books(csvPath, junitPath, station,
                                     rtu::check::SoftwareText(kProgram));
    rtu::station::VisitGround ground;
    ground.plan = &plan;
    ground.books = &books;
    ground.rules = {false, false, false}; // a module without a serial is checked; nobody to ask
    rtu::station::Visit visit;
    using Stage = rtu::station::Visit::Stage;
    const Stage admitted = visit.Begin(scan, ground);
    if (admitted == Stage::Refused) {
        const rtu::station::StartProblem& hold = visit.Hold();
        if (hold.kind == rtu::station::StartProblem::Kind::LineSettings) {
            return UsageError(hold.reason);
        }
        const bool scanRefused = hold.kind == rtu::station::StartProblem::Kind::SerialRefused ||
                                 hold.kind == rtu::station::StartProblem::Kind::OperatorRefused;
        std::cerr << kProgram << ": " << hold.reason
                  << (scanRefused ? "; nothing was sent to the module" : "") << '\n';
        return kUsageExit;
    }
    if (books.Torn()) {
        std::cerr << kProgram << ": " << csvPath << ":" << books.Torn()->line
                  << ": the last line has no line end and does not read as a record (not "
                     "counted; the next record moves it to "
                  << rtu::check::TornLinesPath(csvPath) << ")\n";
    }

    rtu::check::CheckOutcome outcome;
    if (admitted == Stage::Repair) {
        // Sent to repair: nothing goes to the module, the refusal is recorded.
        outcome = rtu::check::RefusedOutcome(*visit.Repairs(), std::chrono::system_clock::now());
    } else {
        rtu::check::CheckRunner runner(plan, *visit.Line());
        runner.SetDesk(&desk);
        g_running = &runner;
        HandleEndRequests();
        rtu::check::CheckObserver quietObserver;
        visit.Started();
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
    visit.Finish(outcome, books, plan);
    if (const rtu::station::Settlement& settled = visit.Settled(); !settled.recordsError.empty()) {
        std::cerr << kProgram << ": " << settled.recordsError << '\n';
        exitCode = kUsageExit;
    } else if (settled.tornBytesMoved > 0) {
        std::cerr << kProgram << ": " << csvPath
                  << ": its last line, which did not read as a record (" << settled.tornBytesMoved
                  << " bytes), was moved to " << rtu::check::TornLinesPath(csvPath) << '\n';
    }
    const rtu::station::Settlement& settled = visit.Settled();
    if (!settled.upgraded.empty()) {
        std::cerr << kProgram << ": " << settled.upgraded << '\n';
    }
#ifdef RTU_WITH_DATABASE
    const bool keptLocally = settled.kept && !csvPath.empty();
    // After the local records: the database is the second place, never the only one there was.
    if (toDatabase) {
        const rtu::database::RecordDetail detail{
            rtu::database::StepRowsOf(outcome, plan),
            rtu::database::PlanTextAt(plan.source, plan.sha256)};
        const std::string problem = rtu::database::SendOneRecord(database, settled.row, detail);
        if (problem.empty()) {
            // in the database
        } else if (keptLocally) {
            std::cerr << kProgram << ": the record was not sent to the database (" << problem
                      << "); it is kept in " << csvPath << " for 'ktw5093-db upload'\n";
        } else {
            std::cerr << kProgram << ": the record was not kept anywhere: " << problem << '\n';
            exitCode = kNotRecordedExit;
        }
    }
#endif
    g_finished = true;
    return exitCode;
}
