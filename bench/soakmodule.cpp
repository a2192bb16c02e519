// The soak's virtual modules, in a process of their own so that their CPU is not the tool's: one
// for the window (every fault kind in turn) and one for the station (the line's faults in turn),
// each the virtual module's server on its own pseudo-terminal and thread.
//
//   soakmodule WINDOW-LINK STATION-LINK WINDOW-EVERY STATION-EVERY
//
// Prints "ready" once both serve. SIGINT or SIGTERM ends it; it then prints one line per module:
// "<name> replies N reads N writes N drop N bad-crc N late N split N byte-by-byte N exception N".
#include "sim/ptyport.h"
#include "sim/simserver.h"
#include "soakfaults.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rtu::sim;

constexpr LineTiming kLine{9600, 10};

std::atomic<bool> g_stop{false}; // set by the signal handler only

void RequestStop(int) {
    g_stop = true;
}

struct Module {
    Module(const std::string& name, const std::string& link, long every,
           std::span<const SoakFault> kinds)
        : name(name), pty(link, kLine),
          server(pty, VirtualModule(1, LiveSignals()), kLine, FaultSettings{}) {
        // Runs on the serving thread; the counts are read once it has ended.
        server.ChooseFaults([this, every, kinds](long reply) {
            replies = reply;
            const auto fault = FaultOfReply(reply, every, kinds);
            if (!fault) {
                return FaultSettings{};
            }
            ++injected[static_cast<std::size_t>(*fault)];
            return FaultSettingsOf(*fault);
        });
    }

    void Report() const {
        const ModuleCounters counters = server.Counters();
        std::printf("%s replies %ld reads %ld writes %ld", name.c_str(), replies, counters.reads,
                    counters.relayWrites);
        for (const SoakFault fault : kEverySoakFault) {
            std::printf(" %s %ld", SoakFaultName(fault), injected[static_cast<std::size_t>(fault)]);
        }
        std::printf("\n");
    }

    std::string name;
    PtyPort pty;
    SimServer server;
    long replies = 0;
    std::array<long, kEverySoakFault.size()> injected{};
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: soakmodule WINDOW-LINK STATION-LINK WINDOW-EVERY "
                             "STATION-EVERY\n");
        return 2;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    try {
        std::vector<std::unique_ptr<Module>> modules;
        modules.push_back(
            std::make_unique<Module>("window", argv[1], std::stol(argv[3]), kEverySoakFault));
        modules.push_back(
            std::make_unique<Module>("station", argv[2], std::stol(argv[4]), kLineSoakFaults));
        std::vector<std::thread> serving;
        for (auto& module : modules) {
            serving.emplace_back([&module] {
                try {
                    module->server.Run(g_stop);
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "soakmodule: %s: %s\n", module->name.c_str(),
                                 error.what());
                    g_stop = true;
                }
            });
        }
        std::printf("ready\n");
        std::fflush(stdout);
        for (auto& thread : serving) {
            thread.join();
        }
        for (const auto& module : modules) {
            module->Report();
        }
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soakmodule: %s\n", error.what());
        return 1;
    }
    return 0;
}
