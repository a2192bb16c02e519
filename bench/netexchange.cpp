// A read-all exchange over loopback in each network form against the same exchange on a
// pseudo-terminal at the same rate: the module's own frames through ser2net in raw TCP and in
// telnet(rfc2217) mode (in front of the module's pseudo-terminal), and as Modbus TCP (the
// virtual module serving MBAP itself). Prints the median and the 95th percentile of each, and the
// difference and ratio of the medians against the pseudo-terminal; the goal is at most 1 ms more.
//
// ser2net runs twice: as it comes (it gathers the line's bytes for a few character times before
// it passes them on) and with that off, which leaves the cost of the network and of this tool.
//
//   netexchange [EXCHANGES]     (default 200 per form and rate; needs ser2net)
#include "link/rtumaster.h"
#include "link/serialcomm.h"
#include "link/tcpconnection.h"
#include "protocol/frames.h"
#include "sim/ptyport.h"
#include "sim/servedmodule.h"
#include "sim/tcpsimport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Millis = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;

rtu::sim::SimOptions ModuleAt(int baud) {
    rtu::sim::SimOptions options;
    options.baud = baud;
    options.field.still = true;
    return options;
}

int FreePort() {
    rtu::TcpListener probe;
    probe.Listen("127.0.0.1", 0);
    return probe.Port();
}

// ser2net in front of `device`, in the foreground, ended when this goes.
class Ser2Net {
public:
    // `gather`: ser2net's own default, which waits a few character times after the last byte
    // from the line before it passes what came on (its chardelay); off, it passes bytes at once.
    Ser2Net(const std::string& device, bool rfc2217, int baud, bool gather) : m_port(FreePort()) {
        m_config = "/tmp/ktw5093-netexchange-" + std::to_string(::getpid()) +
                   (rfc2217 ? "-rfc2217" : "-raw") + ".yaml";
        std::ofstream(m_config) << "connection: &bench\n    accepter: "
                                << (rfc2217 ? "telnet(rfc2217)," : "") << "tcp,127.0.0.1," << m_port
                                << "\n    connector: serialdev," << device << "," << baud
                                << "n81,local\n"
                                << (gather ? "" : "    options:\n      chardelay: false\n");
        std::vector<std::string> args{"ser2net", "-n", "-d", "-u", "-c", m_config};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, "ser2net", nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = 0;
            return;
        }
        for (int k = 0; k < 100; ++k) {
            rtu::TcpConnection probe;
            if (probe.Connect("127.0.0.1", m_port, std::chrono::milliseconds(200))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // its close done
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Ser2Net() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::remove(m_config.c_str());
    }
    std::string Address(bool rfc2217) const {
        return std::string(rfc2217 ? "rfc2217" : "socket") +
               "://127.0.0.1:" + std::to_string(m_port);
    }

private:
    int m_port;
    pid_t m_pid = 0;
    std::string m_config;
};

struct Figures {
    double median = 0;
    double p95 = 0;
    int failed = 0;
};

Figures Exchanges(const std::string& portName, int baud, int count) {
    rtu::SerialComm port;
    port.DeviceName = portName;
    port.SetBaudRate(rtu::TBaudRate::brCustom);
    port.BaudValue = baud;
    port.Open();
    Figures figures;
    if (!port.Connected()) {
        std::fprintf(stderr, "netexchange: cannot open %s: %s\n", portName.c_str(),
                     port.LastOpenFailure().text.c_str());
        figures.failed = count;
        return figures;
    }
    rtu::RtuMaster master(port);
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
        const auto start = Clock::now();
        const rtu::RequestResult result =
            master.Request(rtu::ReadAllRequest(1), std::chrono::milliseconds(500), 0);
        const double ms = Millis(Clock::now() - start).count();
        if (result.Answered()) {
            times.push_back(ms);
        } else {
            ++figures.failed;
        }
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        figures.median = times[times.size() / 2];
        figures.p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    }
    return figures;
}

void Print(const char* form, const Figures& f, const Figures& pty) {
    std::printf("  %-30s median %7.3f ms  p95 %7.3f ms", form, f.median, f.p95);
    if (&f != &pty) {
        std::printf("  difference %+7.3f ms  ratio %.3f%s", f.median - pty.median,
                    pty.median > 0 ? f.median / pty.median : 0.0,
                    f.median - pty.median <= 1.0 ? "" : "  (over 1 ms)");
    }
    if (f.failed > 0) {
        std::printf("  [%d unanswered]", f.failed);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    std::printf("read-all exchanges (request to complete answer), %d per form and rate\n", count);
    for (const int baud : {9600, 115200}) {
        const std::string link = "/tmp/ktw5093-netexchange-" + std::to_string(::getpid());
        rtu::sim::PtyPort pty(link, ModuleAt(baud).Timing());
        rtu::sim::ServedModule module(pty, ModuleAt(baud));
        std::printf("%d baud 8N1:\n", baud);
        const Figures onPty = Exchanges(link, baud, count);
        Print("pty", onPty, onPty);
        for (const bool gather : {true, false}) {
            for (const bool rfc2217 : {false, true}) {
                Ser2Net server(pty.DevicePath(), rfc2217, baud, gather);
                const std::string form = std::string(rfc2217 ? "rfc2217://" : "socket://") +
                                         (gather ? "" : " (chardelay off)");
                Print(form.c_str(), Exchanges(server.Address(rfc2217), baud, count), onPty);
            }
        }
        rtu::sim::TcpSimPort gateway("127.0.0.1", 0, true);
        rtu::sim::ServedModule served(gateway, ModuleAt(baud));
        Print("modbus-tcp://", Exchanges(gateway.Describe(), baud, count), onPty);
    }
    return 0;
}
