#pragma once

#include "link/linkclock.h"
#include "link/serialcomm.h"
#include "protocol/bytes.h"
#include "protocol/statusvalues.h"
#include "scan/scancandidates.h"
#include "scan/scantiming.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rtu::scan {

enum class FindingKind {
    Module,   // the right answer to the read-all request, its CRC good
    Refusing, // an exception answer from that address: a module is there and refuses
};

struct Finding {
    Candidate at;
    FindingKind kind = FindingKind::Module;
    std::optional<StatusValues> values; // a module's first values
    int exceptionCode = 0;              // a refusing module's code
    ByteString answer;
};

// Something on the line at a rate and format that was no module's answer (noise, a frame of
// another kind, a module at another setting heard as garbage).
struct Activity {
    int baud = 0;
    std::string format;
    int candidates = 0; // how many candidates at that setting saw it
};

enum class ScanEnd {
    Finished,  // every candidate tried
    FoundOne,  // stopped at the first module (not asked to go on)
    Stopped,   // asked to stop
    LineFault, // the port could not be opened or went away
};

// A rate and format the port would not take (an adapter without 7-bit characters or a fast
// rate; a pseudo-terminal asked for parity alone): its candidates are not asked.
struct RefusedSetting {
    int baud = 0;
    std::string format;
    std::string reason;
};

struct ScanResult {
    std::vector<Finding> findings;
    std::vector<Activity> activity;
    std::vector<RefusedSetting> refused;
    ScanEnd end = ScanEnd::Finished;
    std::string fault; // LineFault: why, in English
    // Why only the first setting was tried: the port's rate and format cannot be set from here
    // (a socket:// server, a Modbus TCP gateway); only its addresses were scanned. Empty when
    // the setting could be changed.
    std::string fixedLine;
    std::size_t tried = 0; // candidates asked
    std::size_t total = 0; // candidates in the order
    long requests = 0;     // requests sent (a candidate with activity is asked twice)
    Micros elapsed{0};     // from the first request to the end
    Micros budget{0};      // the sum of the tried candidates' budgets (CandidateBudget)

    bool Found() const { return !findings.empty(); }
};

struct ScanOptions {
    ScanSets sets = AllSettings();
    std::optional<Candidate> present; // the window's present setting, tried first
    Micros allowance = kDefaultAllowance;
    bool all = false; // go on past the first module
};

// What a front end hears while a scan runs, on the scan's thread.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // Candidate `index` (of `total`) is about to be asked; `timeLeft` if nothing answers.
    virtual void Trying(std::size_t /*index*/, std::size_t /*total*/, const Candidate& /*c*/,
                        Micros /*timeLeft*/) {}
    virtual void Found(const Finding& /*finding*/) {}
    // Every frame sent and every block received, for a traffic log.
    virtual void Frame(bool /*sent*/, const ByteString& /*bytes*/) {}
};

// Looks for modules on the port named `portName` by trying candidates in the order
// OrderCandidates gives. Each candidate gets the read-all request and waits only as long as a
// module could take to begin its answer (CandidateTiming::firstByte), then for the whole answer
// once its first byte has come. Only an answer that passes its CRC and is the answer to the
// request just sent (protocol/answermatch) is a module; an exception answer from the address
// is a module refusing; anything else is activity, and the candidate is asked once more after
// the line has fallen quiet (up to three times more after a frame as long as the answer), so
// that noise over an answer does not hide the module. Blocking;
// runs on the caller's thread. The port is opened at each setting and closed at the end.
class BusScanner {
public:
    explicit BusScanner(SerialComm& port);
    BusScanner(SerialComm& port, LinkClock& clock);
    BusScanner(const BusScanner&) = delete;
    BusScanner& operator=(const BusScanner&) = delete;

    // `stop` (set from any thread) ends the scan after the candidate being asked: its answer
    // time has passed then, so the line is quiet and nothing is left waiting.
    ScanResult Run(const std::string& portName, const ScanOptions& options, ScanObserver& observer,
                   const std::atomic<bool>& stop);

private:
    SerialComm& m_port;
    SteadyLinkClock m_steadyClock;
    LinkClock& m_clock = m_steadyClock;
};

} // namespace rtu::scan
