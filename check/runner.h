#pragma once

#include "check/line.h"
#include "check/plan.h"
#include "check/steps.h"
#include "link/serialcomm.h"
#include "protocol/bytes.h"
#include "protocol/statusvalues.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtu::check {

enum class CheckVerdict {
    Pass,
    Fail,      // the module failed a step (exit code 1)
    LineError, // the port could not be opened or went away, or the module never answered (3)
    Stopped,   // stopped on request before the end (exit code 1: not proven good)
    Refused,   // not tested: the serial has failed as often as the plan's retest policy allows (1)
};

// The process exit code for a verdict: 0 pass, 1 fail, stopped or refused, 3 line error.
int ExitCode(CheckVerdict verdict);
// "PASS", "FAIL", "LINE ERROR", "STOPPED", "REFUSED", as the records write them.
const char* VerdictText(CheckVerdict verdict);
// The verdict a record's text names; none for any other text.
std::optional<CheckVerdict> VerdictFromText(std::string_view text);

// A relay the check switched and could not prove back in the state it was found in.
struct RelayInDoubt {
    int relay = 1;          // 1..4
    std::uint8_t found = 0; // its state at the start: it may be left in the other one
};

// What was wrong with the line, for a front end that words it itself.
enum class LineFault {
    None,
    Open,     // the port could not be opened (or its settings were refused)
    NoModule, // not one good answer to the first read
    Lost,     // the port went away or could not be written during the check
};

// Everything a finished check knows; what the reports are written from.
struct CheckOutcome {
    CheckVerdict verdict = CheckVerdict::Fail;
    std::vector<StepResult> steps;           // in the order they ran
    std::optional<std::size_t> firstFailure; // index into steps
    std::string lineMessage;                 // what went wrong with the line, if it did
    LineFault lineFault = LineFault::None;
    // LineFault::Lost: the serial layer found the device gone (an adapter pulled out, a module
    // off), not a port that merely could not be written.
    bool deviceGone = false;
    OpenFailure openFailure; // LineFault::Open: why (kind None when the settings were refused)
    // The relays as read at the start (unset when no read succeeded) and whether the check
    // could put them back; true too when it never touched them.
    std::optional<std::array<std::uint8_t, kRelays>> relaysAtStart;
    bool relaysRestored = true;
    std::vector<RelayInDoubt> relaysInDoubt; // when not restored: the relays that may not be
    // The values of each successful read-all of the read phase, in order.
    std::vector<StatusValues> readings;
    std::chrono::microseconds slowestResponse{0};
    // The line's quality: requests sent (each once) and how many tries went out again because an
    // answer was missing, corrupted, late or wrong.
    int requests = 0;
    int retries = 0;
    std::chrono::system_clock::time_point startedAt{};
    std::chrono::steady_clock::duration runTime{};
    // Wire time of every frame exchanged (requests, answers, their silences), for the benchmark.
    std::chrono::microseconds wireTime{0};
    std::chrono::steady_clock::duration modePause{};

    // "PASS", "PASS (marginal: AIN1 12.095 V)" or "FAIL: <first failing step>".
    std::string VerdictLine() const;
};

// What a front end sees while a check runs. Every call comes on the thread that runs the check,
// in order; a window hands them to its own thread. Keep them quick: the check waits for them.
class CheckObserver {
public:
    virtual ~CheckObserver() = default;
    // The port is open (or not); `description` is for the status line.
    virtual void LineOpened(bool /*opened*/, const std::string& /*description*/) {}
    // Before a phase: "local mode", "read 2", "relay 3 on", "restore relays".
    virtual void PhaseStarted(const std::string& /*phase*/) {}
    // Each step as soon as it is judged.
    virtual void StepFinished(const StepResult& /*step*/) {}
    // Every frame on the line, for a traffic log; `sent` false for received frames.
    virtual void Frame(bool /*sent*/, const ByteString& /*frame*/) {}
    // Once, at the very end, after the relays have been put back.
    virtual void Finished(const CheckOutcome& /*outcome*/) {}
};

// Runs a plan against a module: opens the port, local mode, the reads, the relay walk, and in
// every case puts the relays back as they were read at the start.
class OperatorDesk;

class CheckRunner {
public:
    CheckRunner(CheckPlan plan, LineChoice line);

    // Who answers the plan's asks (check/operatordesk.h); without one they are not answered.
    // Borrowed: it must outlive Run.
    void SetDesk(OperatorDesk* desk) { m_desk = desk; }

    // Runs the whole check on the calling thread and returns when it is over (port closed).
    // Call once per runner.
    CheckOutcome Run(CheckObserver& observer);

    // From any thread, or a signal handler: the check stops after the exchange in progress and
    // goes straight to putting the relays back.
    void RequestStop() noexcept { m_stop.store(true); }
    // The same, and the relays are not waited for either: the check ends after the exchange in
    // progress, and its outcome names every relay that may not be as it was found.
    void RequestGiveUp() noexcept {
        m_giveUp.store(true);
        m_stop.store(true);
    }

private:
    CheckPlan m_plan;
    LineChoice m_line;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_giveUp{false};
    OperatorDesk* m_desk = nullptr;
};

} // namespace rtu::check
