// ktw5093-sim: the virtual KTW5093 module on a pseudo-terminal or a serial device.
#include "link/serialcomm.h"
#include "protocol/hextext.h"
#include "sim/simoptions.h"
#include "sim/simserver.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef RTU_SIM_WITH_DEVICE
#include "link/portsettings.h"
#include "sim/deviceport.h"
#endif
#ifndef _WIN32
#include "sim/ptyport.h"
#endif

namespace {

std::atomic<bool> g_stop{false}; // set by the signal handler only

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

std::string ClockText() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return text;
}

void PrintExchange(const rtu::sim::Exchange& e) {
    std::cout << ClockText() << "  " << rtu::StrToHexText(e.request) << "-> " << e.answer.summary;
    if (!e.answer.reply.empty()) {
        std::cout << ", " << e.answer.reply.size() << " bytes";
    }
    if (!e.delivery.note.empty()) {
        std::cout << " [" << e.delivery.note << "]";
    }
    std::cout << std::endl;
}

std::unique_ptr<rtu::sim::SimPort> OpenPort(const rtu::sim::SimOptions& o) {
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

} // namespace

int main(int argc, char** argv) {
    rtu::sim::SimOptions options;
    try {
        options = rtu::sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const rtu::sim::UsageError& e) {
        std::cerr << "ktw5093-sim: " << e.what() << "\nTry 'ktw5093-sim --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << rtu::sim::SimUsage();
        return 0;
    }
    InstallStopHandlers();
    try {
        auto port = OpenPort(options);
        rtu::sim::SimServer server(*port,
                                   rtu::sim::VirtualModule(options.address,
                                                           rtu::sim::LiveSignals(options.field),
                                                           options.relays),
                                   options.Timing(), options.faults);
        server.SetPaced(options.paced);
        server.SetFixture(options.fixture);
        if (options.verbose) {
            server.OnExchange(PrintExchange);
        }
        std::cout << "KTW5093 virtual module, slave address " << options.address << ", "
                  << options.baud << " " << options.format << ", on " << port->Describe()
                  << "\nOpen that port in the tool; Ctrl-C ends the module." << std::endl;
        server.Run(g_stop);
        const auto c = server.Counters();
        std::cout << "stopped: " << c.reads << " reads, " << c.relayWrites << " relay writes, "
                  << c.exceptions << " exceptions, " << c.modeSwitches << " mode switches, "
                  << c.dataCentreTexts << " data-centre texts answered or taken" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ktw5093-sim: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
