// ktw5093-sim: the virtual KTW5093 module on a pseudo-terminal or a serial device.
#include "link/serialcomm.h"
#include "protocol/hextext.h"
#include "sim/servedmodule.h"
#include "sim/simoptions.h"
#include "sim/simserver.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef RTU_SIM_WITH_DEVICE
#include "link/portsettings.h"
#include "sim/deviceport.h"
#include "sim/tcpsimport.h"
#endif
#ifndef _WIN32
#include "sim/ptyport.h"
#endif

namespace {

std::atomic<bool> g_stop{false}; // set by the signal handler only

// A signal may arrive in the middle of any statement, even while a stream or mutex is in use, so
// the handler only sets the flag. The loop in main sees it and does the stopping and printing.
void RequestStop(int) {
    g_stop = true;
}

// The serving loop looks at the flag at least every few tens of milliseconds.
void InstallStopHandlers() {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
#ifdef SIGHUP
    std::signal(SIGHUP, RequestStop);
#endif
}

// Local time as HH:MM:SS.mmm. Seconds and milliseconds come from one clock reading, so they belong
// to the same instant: 45296007 ms after the epoch leaves 7 after the modulo and prints, in UTC,
// as 12:34:56.007.
std::string ClockText() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    // The two variants take their arguments in opposite order. Both fill the local struct instead
    // of the static one std::localtime shares between callers.
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return text;
}

// Builds one line from several writes and takes no lock itself, so the caller must hold
// g_outputMutex or lines from different modules could mix. The byte count is left out when no
// reply was produced.
void PrintExchange(const std::string& prefix, const rtu::sim::Exchange& e) {
    std::cout << prefix << ClockText() << "  " << rtu::StrToHexText(e.request) << "-> "
              << e.answer.summary;
    if (!e.answer.reply.empty()) {
        std::cout << ", " << e.answer.reply.size() << " bytes";
    }
    if (!e.delivery.note.empty()) {
        std::cout << " [" << e.delivery.note << "]";
    }
    std::cout << std::endl;
}

// The first match decides: a listen host wins over a device, and with neither a pseudo-terminal is
// made. A kind of port this build lacks is reported by throwing, not by a null pointer, because
// main dereferences each result unchecked.
std::unique_ptr<rtu::sim::SimPort> OpenPort(const rtu::sim::SimOptions& o) {
    if (!o.listenHost.empty()) {
#ifdef RTU_SIM_WITH_DEVICE
        return std::make_unique<rtu::sim::TcpSimPort>(o.listenHost, o.listenPort, o.modbusTcp);
#else
        throw std::runtime_error("this build cannot serve on a TCP port");
#endif
    }
    if (o.device.empty()) {
#ifdef _WIN32
        throw std::runtime_error("name the port to serve with --device, e.g. one end of a virtual "
                                 "pair: --device COM11");
#else
        return std::make_unique<rtu::sim::PtyPort>(o.linkPath, o.Timing());
#endif
    }
#ifdef RTU_SIM_WITH_DEVICE
    rtu::TDataControl dc;
    rtu::ApplyCharacterFormatText(dc, o.format); // the same reading as the tool's format box
    return std::make_unique<rtu::sim::DevicePort>(o.device, o.baud, dc);
#else
    throw std::runtime_error("this build cannot serve on a serial device");
#endif
}

// How often the program looks whether it was stopped or a module lost its line.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

std::mutex g_outputMutex; // several modules print from their serving threads

// With several modules each printed line names its module's line.
std::string Prefix(const rtu::sim::SimOptions& o, bool several) {
    // Tests the options in the same order as OpenPort, so the name matches the port really opened;
    // change both together. Host localhost with port 1502 gives "[localhost:1502] ".
    const std::string line = !o.listenHost.empty()
                                 ? o.listenHost + ":" + std::to_string(o.listenPort)
                             : o.device.empty() ? o.linkPath
                                                : o.device;
    return several ? "[" + line + "] " : std::string();
}

} // namespace

// Returns 2 for a usage error, 1 when a port cannot be opened or a module lost its line, and 0
// otherwise.
int main(int argc, char** argv) {
    rtu::sim::SimCommandLine command;
    try {
        command = rtu::sim::ParseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const rtu::sim::UsageError& e) {
        std::cerr << "ktw5093-sim: " << e.what() << "\nTry 'ktw5093-sim --help'.\n";
        return 2;
    }
    if (command.help) {
        std::cout << rtu::sim::SimUsage();
        return 0;
    }
    // Installed before the ports are opened: a signal that arrives during start-up stays in the
    // flag and ends the watching loop on its first pass.
    InstallStopHandlers();
    const bool several = command.modules.size() > 1;
    std::vector<std::unique_ptr<rtu::sim::SimPort>> ports;
    // Destroyed before the ports they serve on.
    std::vector<std::unique_ptr<rtu::sim::ServedModule>> modules;
    // All ports are opened before the first module is created, so one that fails ends the program
    // with nothing served yet.
    try {
        for (const rtu::sim::SimOptions& options : command.modules) {
            ports.push_back(OpenPort(options));
        }
    } catch (const std::exception& e) {
        std::cerr << "ktw5093-sim: " << e.what() << std::endl;
        return 1;
    }
    // The index k means the same module in command.modules, ports, modules and reported, since
    // each is filled in command-line order.
    for (std::size_t k = 0; k < ports.size(); ++k) {
        const rtu::sim::SimOptions& options = command.modules[k];
        const std::string prefix = Prefix(command.modules[k], several);
        rtu::sim::ServedModule::Observer observer;
        if (options.verbose) {
            // Called from a serving thread long after this loop pass is over, so the prefix is
            // captured by value.
            observer = [prefix](const rtu::sim::Exchange& e) {
                std::lock_guard lock(g_outputMutex);
                PrintExchange(prefix, e);
            };
        }
        {
            // Modules created in earlier passes may already be printing exchanges, so the whole
            // announcement is written under one lock. The block releases it before the next module
            // is made.
            std::lock_guard lock(g_outputMutex);
            std::cout << "KTW5093 virtual module, slave address " << options.address << ", "
                      << options.baud << " " << options.format << ", on " << ports[k]->Describe()
                      << "\n";
            for (const rtu::sim::DropSettings& drop : options.bus.others) {
                // A further address without a line setting of its own uses the module's: if the
                // module runs at 9600, 9600 is shown for it too.
                const rtu::sim::LineSetting line =
                    drop.line.value_or(rtu::sim::LineSetting{options.baud, options.format});
                std::cout << "  and slave address " << drop.address << ", " << line.baud << " "
                          << line.format << ", on the same line\n";
            }
        }
        modules.push_back(
            std::make_unique<rtu::sim::ServedModule>(*ports[k], options, std::move(observer)));
    }
    {
        std::lock_guard lock(g_outputMutex);
        std::cout << (several ? "Open those ports in the tool" : "Open that port in the tool")
                  << "; Ctrl-C ends the module" << (several ? "s." : ".") << std::endl;
    }
    // A module whose line goes away says so and stops; the others go on serving.
    int status = 0;
    std::vector<bool> reported(modules.size(), false);
    for (;;) {
        // Counted afresh on each pass. With three modules and one ended it is 1 every time, and
        // the loop goes on until it reaches 3 or a signal comes.
        std::size_t ended = 0;
        for (std::size_t k = 0; k < modules.size(); ++k) {
            if (!modules[k]->Ended()) {
                continue;
            }
            ++ended;
            if (!reported[k]) {
                // Ended() stays of interest on every later pass, so this flag keeps the failure
                // from being printed again every 20 ms. The exit status stays 1 even if the other
                // modules are later stopped normally.
                reported[k] = true;
                status = 1;
                std::lock_guard lock(g_outputMutex);
                std::cerr << "ktw5093-sim: " << Prefix(command.modules[k], several)
                          << modules[k]->Failure() << std::endl;
            }
        }
        if (g_stop || ended == modules.size()) {
            break;
        }
        std::this_thread::sleep_for(kWatchInterval);
    }
    for (std::size_t k = 0; k < modules.size(); ++k) {
        // Stopped before its counters are read, so the summary covers the whole run. A module that
        // lost its line is stopped too but gets no summary, as its failure was already printed.
        modules[k]->Stop();
        if (reported[k]) {
            continue;
        }
        const auto c = modules[k]->Server().Counters();
        std::cout << Prefix(command.modules[k], several) << "stopped: " << c.reads << " reads, "
                  << c.relayWrites << " relay writes, " << c.exceptions << " exceptions, "
                  << c.modeSwitches << " mode switches, " << c.dataCentreTexts
                  << " data-centre texts answered or taken" << std::endl;
    }
    return status;
}
