// ktw5093-check --scan: the bus scan's command-line front end.
#include "scancommand.h"

#include "check/reportfile.h"
#include "check/utf8path.h"
#include "scan/busscanner.h"
#include "scan/scantable.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ktw5093check {
namespace {

constexpr const char* kProgram = "ktw5093-check";
// The --help text in RunScan and the comment in the header spell out these numbers again, so a
// change here has to be made there too.
constexpr int kFoundExit = 0;
constexpr int kNoneExit = 1;
constexpr int kUsageExit = 2;
constexpr int kLineExit = 3;

// Handed to BusScanner::Run as its stop flag. Nothing here clears it, so a request made once holds
// for the rest of the process.
std::atomic<bool> g_stop{false}; // set by the signal handler only

// Does no more than store into an atomic, because a handler can interrupt the program anywhere,
// even inside a stream or an allocation. A second Ctrl-C sets the same flag again and does not end
// the scan any faster.
void StopRequested(int /*signal*/) {
    g_stop = true;
}

// Ctrl-C, SIGTERM and SIGHUP end the scan after the candidate being asked; what was found so
// far is printed.
void HandleStopRequests() {
    std::signal(SIGINT, StopRequested);
    std::signal(SIGTERM, StopRequested);
#ifdef SIGHUP
    // The Windows C library does not define this signal, hence the test around it.
    std::signal(SIGHUP, StopRequested);
#endif
}

// The candidate being asked, on stderr, for a person watching a long scan.
class ProgressObserver : public rtu::scan::ScanObserver {
public:
    explicit ProgressObserver(bool show) : m_show(show) {}
    void Trying(std::size_t index, std::size_t total, const rtu::scan::Candidate& c,
                rtu::scan::Micros timeLeft) override {
        // The index counts from zero, so with kEvery at 16 the line is written for indexes 0, 16,
        // 32 and shows 1/N, 17/N, 33/N.
        if (!m_show || index % kEvery != 0) {
            return;
        }
        // The carriage return writes over the previous progress line, and the trailing spaces
        // cover what is left of a slightly longer one. The time is rounded up to whole seconds:
        // 2'000'001 microseconds show as 3 s, and 1 microsecond as 1 s, so 0 s appears only when
        // nothing is left.
        std::cerr << "\r" << kProgram << ": " << index + 1 << "/" << total << "  " << c.baud << " "
                  << c.format << " address " << c.address << ", about "
                  << (timeLeft.count() + 999'999) / 1'000'000 << " s left   " << std::flush;
        m_shown = true;
    }
    // Not thinned out by kEvery: each finding gets a line of its own, which the next progress line
    // does not overwrite. The 30 spaces wipe the rest of the progress text under it.
    void Found(const rtu::scan::Finding& f) override {
        if (m_show) {
            std::cerr << "\r" << kProgram << ": found at " << f.at.baud << " " << f.at.format
                      << " address " << f.at.address << std::string(30, ' ') << "\n";
        }
    }
    // Ends the progress line, which has no line end of its own, so that the table or a message
    // starts on a fresh line. It writes nothing if no progress was shown.
    void End() const {
        if (m_shown) {
            std::cerr << "\n";
        }
    }

private:
    static constexpr std::size_t kEvery = 16;
    bool m_show = false;
    bool m_shown = false;
};

} // namespace

// Only the exact word counts, at any position after the program name. main asks this before it
// builds its own parser, whose --plan is required and would refuse a scan.
bool WantsScan(int argc, const char* const* argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--scan") == 0) {
            return true;
        }
    }
    return false;
}

// The steps go from cheap to costly: arguments, then the sets to try, then the CSV file, and only
// then the signal handlers and the port. Each failure before the scan returns 2 with nothing asked
// on the line.
int RunScan(int argc, const char* const* argv) {
    CLI::App app{"Looks for KTW5093 modules on a serial line whose rate, character format or "
                 "address is unknown: asks every candidate, likely ones first, and prints each "
                 "module that gives the right answer with a good CRC.\nExit codes: 0 a module "
                 "found, 1 none, 2 usage error, 3 line fault (the port).",
                 std::string(kProgram) + " --scan"};
    app.get_formatter()->column_width(30);
    // The value is not read, since WantsScan has already seen the flag; it is declared because the
    // parser refuses arguments it does not know.
    bool scan = false;
    std::string port;
    std::string rates;
    std::string formats;
    std::string addresses = "1-247";
    std::string csvPath;
    // The help text below writes the default out as a number, so it has to follow this constant.
    int allowanceMs = static_cast<int>(rtu::scan::kDefaultAllowance.count());
    bool all = false;
    bool quiet = false;
    app.add_flag("--scan", scan, "scan the line for modules")->required();
    app.add_option("--port", port,
                   "serial port, e.g. ttyUSB0 or COM3, or a network port: socket://HOST:PORT "
                   "(the given rate only), rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT] (unit "
                   "ids); required")
        ->required()
        ->type_name("NAME");
    app.add_option("--rates", rates, "line rates to try, e.g. 9600,19200 (default: all 15)")
        ->type_name("LIST");
    app.add_option("--formats", formats, "character formats to try, e.g. 8N1,8E1 (default: all 12)")
        ->type_name("LIST");
    app.add_option("--addresses", addresses, "address range, e.g. 1-247 or 7 (default: 1-247)")
        ->type_name("RANGE");
    app.add_option("--allowance", allowanceMs,
                   "milliseconds a module may take to begin its answer (default: 50)")
        ->check(CLI::Range(1, 10000))
        ->type_name("MS");
    app.add_flag("--all", all, "go on past the first module (default: stop at the first)");
    app.add_option("--csv", csvPath, "also write the findings to FILE as CSV (default: none)")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", quiet, "no progress on stderr (default: progress on a terminal)");
    try {
        // CallForHelp derives from ParseError, so its handler must stay first, or --help would end
        // as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << kProgram << ": " << error.what() << "\nTry '" << kProgram
                  << " --scan --help'.\n";
        return kUsageExit;
    }
    // Rates and formats not given leave the defaults of ScanOptions in place. The address range is
    // parsed in either case, because its variable starts as "1-247".
    rtu::scan::ScanOptions options;
    try {
        // Given but empty (a script's unset variable) is an error, not every rate or format.
        if (app.count("--rates") > 0) {
            options.sets.rates = rtu::scan::ParseRates(rates);
        }
        if (app.count("--formats") > 0) {
            options.sets.formats = rtu::scan::ParseFormats(formats);
        }
        rtu::scan::ParseAddressRange(addresses, options.sets);
    } catch (const std::invalid_argument& error) {
        std::cerr << kProgram << ": " << error.what() << "\n";
        return kUsageExit;
    }
    options.allowance = std::chrono::milliseconds(allowanceMs);
    options.all = all;
    // The report file is made before the port is touched, so that a scan is not run for nothing.
    std::ofstream csv;
    if (!csvPath.empty()) {
        // A folder is said as every other command says it (the stream's reason is the system's).
        if (const std::string problem = rtu::check::ReplaceProblem(csvPath); !problem.empty()) {
            std::cerr << kProgram << ": " << csvPath << ": cannot write this report file ("
                      << problem << ")\n";
            return kUsageExit;
        }
        // Truncating empties an earlier file here, before the scan, whatever the scan then finds.
        // Binary mode keeps the line ends as ScanCsvText writes them; text mode on Windows would
        // change them.
        csv.open(rtu::check::PathFromUtf8(csvPath), std::ios::binary | std::ios::trunc);
        if (!csv) {
            std::cerr << kProgram << ": " << csvPath << ": cannot write this file ("
                      << std::strerror(errno) << ")\n";
            return kUsageExit;
        }
    }
    HandleStopRequests();
    // Declared before the scanner that is given it, so it is destroyed after it.
    rtu::SerialComm serial;
    rtu::scan::BusScanner scanner(serial);
#ifdef _WIN32
    const bool terminal = false;
#else
    const bool terminal = isatty(fileno(stderr)) != 0;
#endif
    // The test is on stderr, where progress goes, so sending the table to a file with > still
    // leaves progress on the screen.
    ProgressObserver progress(terminal && !quiet);
    const rtu::scan::ScanResult result = scanner.Run(port, options, progress, g_stop);
    progress.End();
    // A port that could not be used at all asked nothing: the line fault alone is said, not
    // "no module found".
    const bool nothingAsked = result.end == rtu::scan::ScanEnd::LineFault && result.requests == 0;
    if (!nothingAsked) {
        std::cout << rtu::scan::ScanTableText(result) << std::flush;
    }
    if (csv.is_open()) {
        csv << rtu::scan::ScanCsvText(result);
        // Closed before the test: buffered bytes may reach the disk only now, so a full disk can
        // first show here.
        csv.close();
        if (!csv) {
            std::cerr << kProgram << ": " << csvPath << ": the findings could not be written\n";
            return kUsageExit;
        }
    }
    // A line fault outranks the findings: if the port fails after a module was found, the table
    // and the CSV still hold it, but the exit code is 3.
    if (result.end == rtu::scan::ScanEnd::LineFault) {
        std::cerr << kProgram << ": " << port << ": " << result.fault << "\n";
        return kLineExit;
    }
    // A scan ended by a signal comes here too and is judged by what it had found until then.
    return result.Found() ? kFoundExit : kNoneExit;
}

} // namespace ktw5093check
