// The bus scan against virtual modules on pseudo-terminals: randomized trials with noise (no
// false module, none missed), a sweep of 247 addresses with no module against its wire-time and
// allowance budget, and the module at the window's present setting. Prints its figures; exits 1
// when a goal is missed. build-bench/bench/scanrun [TRIALS] (default 1000).
#include "link/serialcomm.h"
#include "scan/busscanner.h"
#include "sim/ptyport.h"
#include "sim/servedmodule.h"
#include "sim/simoptions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using rtu::scan::Candidate;

constexpr double kSweepGoal = 1.2;
// Rates and formats a pseudo-terminal tells apart at one rate (it carries neither parity nor
// the data bits; see docs/scan.md).
const std::vector<int> kRates = {9600, 19200, 38400, 115200};
const std::vector<std::string> kFormats = {"8N1", "8N2"};

struct Line {
    std::string dir;
    std::string link;
    Line() {
        char pattern[] = "/tmp/scanrun-XXXXXX";
        dir = mkdtemp(pattern);
        link = dir + "/tty";
    }
    ~Line() { rmdir(dir.c_str()); }
};

rtu::sim::SimOptions Module(const Line& line, const Candidate& at, bool noise) {
    rtu::sim::SimOptions o;
    o.linkPath = line.link;
    o.address = at.address;
    o.baud = at.baud;
    o.format = at.format;
    o.field.still = true;
    o.bus.strictLine = true;
    if (noise) {
        o.bus.lineNoise = std::chrono::milliseconds(200);
    }
    return o;
}

// Keeps what was sent and heard while the module's own candidate was asked, with the time
// since its first request, so that a miss can be told apart: noise over the answer, or no
// answer at all (the module starved of the processor).
class Witness : public rtu::scan::ScanObserver {
public:
    explicit Witness(const Candidate& at) : m_at(at) {}
    void Trying(std::size_t, std::size_t, const Candidate& c, rtu::scan::Micros) override {
        m_watching = c == m_at;
    }
    void Frame(bool sent, const rtu::ByteString& bytes) override {
        if (!m_watching) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_lines.empty()) {
            m_start = now;
        }
        const auto ms = std::chrono::duration<double, std::milli>(now - m_start).count();
        std::string line = (sent ? "  sent  " : "  heard ") + std::to_string(ms) + " ms:";
        for (const char b : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(b));
            line += hex;
        }
        m_lines.push_back(line);
    }
    void Print() const {
        if (m_lines.empty()) {
            std::printf("  (its candidate was not asked)\n");
        }
        for (const std::string& line : m_lines) {
            std::printf("%s\n", line.c_str());
        }
    }

private:
    Candidate m_at;
    bool m_watching = false;
    std::chrono::steady_clock::time_point m_start;
    std::vector<std::string> m_lines;
};

rtu::scan::ScanResult Scan(const Line& line, const rtu::scan::ScanOptions& options,
                           rtu::scan::ScanObserver& observer) {
    rtu::SerialComm port;
    rtu::scan::BusScanner scanner(port);
    const std::atomic<bool> stop{false};
    return scanner.Run(line.link, options, observer, stop);
}

rtu::scan::ScanResult Scan(const Line& line, const rtu::scan::ScanOptions& options) {
    rtu::scan::ScanObserver quiet;
    return Scan(line, options, quiet);
}

bool Trials(int count) {
    std::mt19937 random(5093);
    int falseModules = 0;
    int missed = 0;
    long candidates = 0;
    long activity = 0;
    for (int trial = 0; trial < count; ++trial) {
        const Candidate at{kRates[random() % kRates.size()], kFormats[random() % kFormats.size()],
                           static_cast<int>(1 + random() % 247)};
        Line line;
        rtu::sim::SimOptions options = Module(line, at, true);
        options.field.seed = static_cast<std::uint32_t>(random());
        rtu::sim::PtyPort pty(line.link, options.Timing());
        rtu::sim::ServedModule module(pty, options);
        rtu::scan::ScanOptions scan;
        // The module's rate and another, both formats, eight addresses around the module's.
        int other = kRates[random() % kRates.size()];
        scan.sets.rates = {at.baud, other};
        scan.sets.formats = kFormats;
        scan.sets.firstAddress = std::max(1, at.address - static_cast<int>(random() % 8));
        scan.sets.lastAddress = std::min(247, scan.sets.firstAddress + 7);
        Witness witness(at);
        const rtu::scan::ScanResult result = Scan(line, scan, witness);
        candidates += static_cast<long>(result.tried);
        activity += static_cast<long>(result.activity.size());
        bool found = false;
        for (const rtu::scan::Finding& f : result.findings) {
            if (f.at == at && f.kind == rtu::scan::FindingKind::Module) {
                found = true;
            } else {
                ++falseModules;
                std::printf("false module at %d %s %d (module at %d %s %d)\n", f.at.baud,
                            f.at.format.c_str(), f.at.address, at.baud, at.format.c_str(),
                            at.address);
            }
        }
        if (!found) {
            ++missed;
            std::printf("missed the module at %d %s %d (%s)\n", at.baud, at.format.c_str(),
                        at.address, result.fault.c_str());
            witness.Print();
        }
    }
    std::printf("randomized scans with noise: %d trials, %ld candidates asked, activity seen at "
                "%ld settings; false modules %d, missed %d\n",
                count, candidates, activity, falseModules, missed);
    return falseModules == 0 && missed == 0;
}

bool Sweep() {
    Line line;
    // A module at another rate: the line carries nothing for the sweep.
    rtu::sim::PtyPort pty(line.link, rtu::sim::LineTiming{19200, 10});
    rtu::sim::ServedModule module(pty, Module(line, {19200, "8N1", 1}, false));
    rtu::scan::ScanOptions scan;
    scan.sets = {{9600}, {"8N1"}, 1, 247};
    const rtu::scan::ScanResult result = Scan(line, scan);
    const double ratio =
        static_cast<double>(result.elapsed.count()) / static_cast<double>(result.budget.count());
    std::printf("sweep of 247 addresses at 9600 8N1, no module: %.3f s, budget (wire time, "
                "silence and allowance) %.3f s, ratio %.3f (goal at most %.1f)\n",
                result.elapsed.count() / 1e6, result.budget.count() / 1e6, ratio, kSweepGoal);
    return result.tried == 247 && !result.Found() && ratio <= kSweepGoal;
}

bool Present() {
    Line line;
    const Candidate at{38400, "8N2", 117};
    const rtu::sim::SimOptions options = Module(line, at, false);
    rtu::sim::PtyPort pty(line.link, options.Timing());
    rtu::sim::ServedModule module(pty, options);
    rtu::scan::ScanOptions scan; // every setting, the window's present one first
    scan.present = at;
    const rtu::scan::ScanResult result = Scan(line, scan);
    const bool ok =
        result.findings.size() == 1 && result.findings.front().at == at && result.requests == 1;
    std::printf("module at the window's present setting (38400 8N2 address 117): found after %ld "
                "exchange(s) in %.1f ms\n",
                result.requests, result.elapsed.count() / 1e3);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 1000;
    bool ok = Present();
    ok = Sweep() && ok;
    ok = Trials(trials) && ok;
    return ok ? 0 : 1;
}
