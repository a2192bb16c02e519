/*
 * Runs one check of a relay module over a serial line and gathers its rows, timings and verdict in
 * a CheckOutcome. CheckRunner::Run builds a Sequence, which opens the port, sends the local mode
 * frame, reads the states, puts the operator's questions, walks the relays, puts them back and
 * only then judges. Requests that expect an answer go through Exchange, which keeps the counters
 * and notes whether a module spoke, and rows reach the outcome and the observer through AddStep. A
 * failed line or a stop request ends the phases early through Stopping, but Restore still runs
 * once the port was opened. The sets of touched and unproven relays carry what Walk did over to
 * Restore.
 */
#include "check/runner.h"

#include "check/marginal.h"
#include "check/exchangeproblem.h"
#include "check/operatordesk.h"

#include "check/judge.h"
#include "check/reporttexts.h"
#include "link/portsettings.h"
#include "link/rtumaster.h"
#include "protocol/answermatch.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/integertext.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace rtu::check {

namespace {

// The mode pause is slept in slices so that a stop request is seen within one of them.
constexpr auto kPauseSlice = std::chrono::milliseconds(20);

constexpr const char* kStatusReply = "status reply";
constexpr const char* kEcho = "echo";

// Good for one Run: the outcome, flags and relay sets start empty and are not reset. The plan,
// line, stop flags and observer are held by reference and must outlive it.
class Sequence {
public:
    Sequence(const CheckPlan& plan, const LineChoice& line, const std::atomic<bool>& stop,
             const std::atomic<bool>& giveUp, CheckObserver& observer, OperatorDesk* desk)
        : m_plan(plan), m_line(line), m_stop(stop), m_giveUp(giveUp), m_observer(observer),
          m_desk(desk) {}

    CheckOutcome Run();

private:
    bool Open();
    void LocalMode();
    void Reads();
    void Walk();
    // The plan's asks held on `relay` (none: those after the reads), in order.
    void Asks(std::optional<int> relay);
    void Restore();
    CheckVerdict Verdict() const;

    // The request with the plan's deadline and retries; notes what it tells about the module.
    RequestResult Exchange(const ByteString& request);
    // Adds the row of an exchange that got no good answer after every retry.
    void AddExchangeFailure(const std::string& name, const std::string& expected,
                            const RequestResult& result);
    void AddStep(StepResult step);
    void AddRows(std::vector<StepResult> rows, const RequestResult& exchange);
    // Not a plain query: the first call that sees a stop request also adds the stop row.
    bool Stopping();
    void LineFailed(const std::string& step, const std::string& message);
    // A read-back proves the relays it shows in the state they were found in.
    void NoteReadBack(const RelayStates& now);
    // The walked relays not read back in the state they were found in since they were switched.
    std::vector<RelayInDoubt> UnprovenRelays() const;

    const CheckPlan& m_plan;
    const LineChoice& m_line;
    const std::atomic<bool>& m_stop;
    const std::atomic<bool>& m_giveUp;
    CheckObserver& m_observer;
    // Null when nobody can be asked; Asks then treats each question as timed out.
    OperatorDesk* m_desk = nullptr;
    CheckOutcome m_outcome;
    SerialComm m_port;
    // Null until Open has succeeded, which Restore tests. It works on m_port, so it is declared
    // after it and destroyed before it.
    std::unique_ptr<RtuMaster> m_master;
    std::uint8_t m_address = 1;
    bool m_lineFailed = false;
    bool m_stopped = false;
    // A frame with a good CRC, even late or wrong, shows that a module is on the line.
    bool m_moduleSpoke = false;
    std::set<int> m_touched;               // relays a command may have switched
    std::set<int> m_unproven;              // of those, not read back as found since
    std::optional<RelayStates> m_expected; // what the relays should read now
};

CheckOutcome Sequence::Run() {
    const auto began = std::chrono::steady_clock::now();
    m_outcome.startedAt = std::chrono::system_clock::now();
    // Text that is no number falls back to address 1, and only the low byte is kept: 258 (0x102)
    // gives 2.
    m_address = static_cast<std::uint8_t>(TextToInt32(m_line.address).value_or(1) & 0xFF);
    if (Open()) {
        try {
            LocalMode();
            Reads();
            // Questions tied to no relay come before the walk, while the relays still stand as
            // they were found.
            Asks(std::nullopt);
            Walk();
        } catch (const EDeviceError& error) {
            // Sets the line message before Restore runs; Restore fills it only when empty, so the
            // first cause is the one reported.
            LineFailed("line", error.what());
            m_outcome.lineFault = LineFault::Lost;
            m_outcome.deviceGone = error.DeviceLost();
        }
        // Whatever happened above, the relays go back as they were found.
        Restore();
        try {
            m_port.Close();
        } catch (const EDeviceError&) {
            // already closed by a lost device
        }
    }
    // Judged after Restore because its row counts too: relays not put back turn an otherwise
    // passed check into a FAIL.
    m_outcome.verdict = Verdict();
    m_outcome.runTime = std::chrono::steady_clock::now() - began;
    m_observer.Finished(m_outcome);
    return m_outcome;
}

// Opening can fail in two ways: by an exception, from the format text or the port, or by returning
// with the port unconnected, where the reason comes from LastOpenFailure. Both add a failed row,
// set LineFault::Open and tell the observer.
bool Sequence::Open() {
    m_observer.PhaseStarted("open port");
    m_port.DeviceName = m_line.port;
    ApplyBaudRateText(m_port, m_line.baud);
    try {
        ApplyCharacterFormatText(m_port.DataControl, m_line.format);
        m_port.Open();
    } catch (const std::exception& error) {
        if (m_port.Connected()) {
            m_port.Close();
        }
        LineFailed("open port", m_line.port + ": " + error.what());
        m_outcome.lineFault = LineFault::Open;
        m_outcome.openFailure = {OpenFailureKind::Other, error.what(), {}};
        m_observer.LineOpened(false, m_line.port);
        return false;
    }
    if (!m_port.Connected()) {
        const OpenFailure failure = m_port.LastOpenFailure();
        LineFailed("open port", m_line.port + ": cannot open the port: " + failure.text);
        m_outcome.lineFault = LineFault::Open;
        m_outcome.openFailure = failure;
        m_observer.LineOpened(false, m_line.port);
        return false;
    }
    m_observer.LineOpened(true, m_line.port + " " + m_line.baud + " " + m_line.format +
                                    ", address " + std::to_string(m_address));
    m_master = std::make_unique<RtuMaster>(m_port);
    // The master gets only the give-up flag. m_stop is looked at by this class between exchanges,
    // so a first stop request does not reach into one that is under way.
    m_master->SetGiveUpFlag(&m_giveUp);
    m_master->SetFrameTap(
        [this](bool sent, const ByteString& frame) { m_observer.Frame(sent, frame); });
    return true;
}

// The frame is sent without waiting for an answer, so it says nothing about a module being there;
// the first read finds that out.
void Sequence::LocalMode() {
    m_observer.PhaseStarted("local mode");
    m_master->Send(LocalModeFrame());
    if (m_port.WireSent().empty()) {
        // No Modbus TCP form: nothing went, so there is no switch to wait for.
        AddStep(PassedStep("local mode", "sent", "not sent: no Modbus TCP form"));
        return;
    }
    // Send does not pass through Exchange, so its time on the wire is added here.
    m_outcome.wireTime += m_master->FrameTime(LocalModeFrame().size());
    const auto until = std::chrono::steady_clock::now() + kModeSwitchPause;
    const auto began = std::chrono::steady_clock::now();
    // Each sleep is the shorter of one slice and the time left: with 50 ms to go it sleeps about
    // 20, 20 and 10 ms. A stop only ends the pause here; its row is added by the next Stopping
    // call, in Reads.
    while (std::chrono::steady_clock::now() < until && !m_stop) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kPauseSlice, until - std::chrono::steady_clock::now()));
    }
    // The measured time, since a stop request can cut the pause short.
    m_outcome.modePause = std::chrono::steady_clock::now() - began;
    AddStep(PassedStep("local mode", "sent", "sent"));
}

// The first reading that is answered, whatever its number, becomes the states found at the start.
// If read 1 fails though the module spoke, read 2 can still supply them; with no answered reading,
// Walk does not switch anything.
void Sequence::Reads() {
    for (int r = 1; r <= m_plan.timing.reads; ++r) {
        if (Stopping()) {
            return;
        }
        const std::string name = "read " + std::to_string(r);
        m_observer.PhaseStarted(name);
        const RequestResult result = Exchange(ReadAllRequest(m_address));
        if (!result.Answered()) {
            AddExchangeFailure(name, kStatusReply, result);
            if (!m_moduleSpoke) {
                // Not one good frame yet: a wrong port, rate or address, or no module. Going on
                // would only wait out every retry of every step.
                m_lineFailed = true;
                // Set here and not through LineFailed, which would add a second failed row for the
                // same read.
                m_outcome.lineFault = LineFault::NoModule;
                m_outcome.lineMessage = "no answer from a module at address " +
                                        std::to_string(m_address) + " on " + m_line.port +
                                        ": check the port, rate, format and address";
                return;
            }
            continue;
        }
        // Used without a test, so it relies on an answered request holding a complete status
        // reply.
        const StatusValues values = *ParseStatusValues(result.answer);
        m_outcome.readings.push_back(values);
        const bool first = !m_outcome.relaysAtStart;
        if (first) {
            m_outcome.relaysAtStart = RelaysOf(values);
            m_expected = RelaysOf(values);
        }
        AddRows(JudgeReading(m_plan, values, name), result);
        if (first && RelaysFoundOn(values)) {
            AddStep(*RelaysFoundOn(values)); // a check before left them so: said in the record
        }
    }
}

// For each relay the plan walks, switches it on and then off, reading all relays back after each
// command. Walking relay 3 gives the rows of "relay 3 on" and then of "relay 3 off", with the
// questions held on relay 3 in between.
void Sequence::Walk() {
    if (m_plan.walk.empty()) {
        return;
    }
    if (!m_outcome.relaysAtStart) {
        // Without the relays' states at the start they could not be put back: leave them.
        if (!Stopping()) {
            AddStep(WalkNotStartedStep());
        }
        return;
    }
    for (const int relay : m_plan.walk) {
        for (const RelayState state : {RelayState::On, RelayState::Off}) {
            if (Stopping()) {
                return;
            }
            const std::string name =
                "relay " + std::to_string(relay) + (state == RelayState::On ? " on" : " off");
            m_observer.PhaseStarted(name);
            const ByteString command = RelayCommand(m_address, relay, state);
            // Noted before the command goes out: the relay may switch even when the echo is lost
            // or the line fails during the exchange. The expected states change along with it and
            // carry over to later steps, so a relay that moves out of turn shows up too.
            m_touched.insert(relay);
            m_unproven.insert(relay);
            (*m_expected)[static_cast<std::size_t>(relay - 1)] = state == RelayState::On ? 1 : 0;
            const RequestResult switched = Exchange(command);
            // A missing echo does not skip the read-back, which still shows whether the relay
            // moved.
            if (!switched.Answered()) {
                AddExchangeFailure(name, kEcho, switched);
            } else {
                AddRows({PassedStep(name, kEcho, kEcho)}, switched);
            }
            const RequestResult read = Exchange(ReadAllRequest(m_address));
            if (!read.Answered()) {
                AddExchangeFailure(name + " read", kStatusReply, read);
                // Questions held on this relay are skipped as well, since nothing shows that it is
                // on; the off command still follows.
                continue;
            }
            const StatusValues values = *ParseStatusValues(read.answer);
            NoteReadBack(RelaysOf(values));
            AddRows(JudgeRelays(m_plan, values, *m_expected, name), read);
            // Asked before the off command, so the operator sees the relay while it is held on.
            if (state == RelayState::On) {
                Asks(relay);
            }
        }
    }
}

// An empty `relay` matches only the questions that name no relay, so each call picks its own share
// of the plan's list.
void Sequence::Asks(std::optional<int> relay) {
    for (const AskStep& ask : m_plan.asks) {
        if (ask.whileRelay != relay) {
            continue;
        }
        if (Stopping()) {
            return;
        }
        m_observer.PhaseStarted("ask " + ask.name);
        // Without anybody to ask, the step is not answered: a FAIL, never a guess.
        const AskReply reply =
            m_desk ? m_desk->Ask(ask, m_stop) : AskReply{AskReply::Kind::TimedOut, {}, {}};
        if (reply.kind == AskReply::Kind::Stopped) {
            // Called for its effect: it adds the stop row when m_stop is set, and later phases
            // then end at once.
            Stopping();
            return;
        }
        AddStep(JudgeAsk(ask, reply));
    }
}

// Sends each switched relay its final state, then lets one read-back of all relays decide whether
// that worked. It runs after a stop or a lost line as well, and catches device errors itself, so
// Run can go on to close the port and judge.
void Sequence::Restore() {
    if (!m_outcome.relaysAtStart || !m_master) {
        return; // nothing known to put back
    }
    // The relays go out as the plan leaves them: off (a relay found on, left so by a check cut
    // short, is switched off too) or as they were found.
    const RelayStates start = LeftStates(m_plan, *m_outcome.relaysAtStart);
    std::set<int>& switched = m_touched;
    // Adds relays the walk never touched but whose final state differs from the one found: relay 2
    // found on under a plan that leaves relays off is switched off here, and stays unproven until
    // read back.
    for (int relay = 1; relay <= kRelays; ++relay) {
        if ((*m_outcome.relaysAtStart)[static_cast<std::size_t>(relay - 1)] !=
            start[static_cast<std::size_t>(relay - 1)]) {
            switched.insert(relay);
            m_unproven.insert(relay);
        }
    }
    if (switched.empty()) {
        return; // nothing was switched, nothing is to be
    }
    m_observer.PhaseStarted("restore relays");
    // Starts out as failed; only a matching read-back, now or earlier, turns it into a pass.
    StepResult step = FailedStep("restore relays", RelayStatesText(start), {}, FailureKind::Answer);
    try {
        std::string problems;
        for (const int relay : switched) {
            // Only the second stop request cuts this short; after the first one the relays are
            // still put back.
            if (m_giveUp) {
                break;
            }
            const bool on = IsSetRegister(start[static_cast<std::size_t>(relay - 1)]);
            const RequestResult result =
                Exchange(RelayCommand(m_address, relay, on ? RelayState::On : RelayState::Off));
            if (!result.Answered()) {
                // Not a failure by itself: a command without an echo may have worked. These texts
                // reach the row only when the read-back gets no answer either.
                problems += " relay " + std::to_string(relay) + ": " +
                            ProblemText(result, m_plan.timing.response) + ";";
            }
        }
        // After a second stop request the read-back is not waited for either.
        std::optional<RequestResult> read;
        if (!m_giveUp) {
            read = Exchange(ReadAllRequest(m_address));
        }
        // An answer that did arrive is used even if the second stop request came during the read.
        const bool readBack = read && read->Answered();
        if (m_giveUp && !readBack && m_unproven.empty() && start == *m_outcome.relaysAtStart) {
            // Not waited for, and not needed: the last read-back showed them as found.
            step.measured = RelayStatesText(start) + " (at the last read-back)";
            step.verdict = StepVerdict::Pass;
            step.failure = FailureKind::None;
        } else if (m_giveUp && !readBack) {
            // The operator asked twice not to wait: say which relays are left to chance.
            m_outcome.relaysInDoubt = UnprovenRelays();
            step.measured = "not waited for (second stop request): " +
                            RelaysInDoubtText(m_outcome.relaysInDoubt);
            step.failure = FailureKind::Stopped;
        } else if (readBack) {
            // The row carries the time and tries of the read-back alone; the switching commands
            // show only in the outcome's totals.
            const RelayStates now = RelaysOf(*ParseStatusValues(read->answer));
            step.measured = RelayStatesText(now);
            step.responseTime = read->responseTime;
            step.tries = read->tries;
            if (now == start) {
                step.verdict = StepVerdict::Pass;
                step.failure = FailureKind::None;
            } else {
                // The read-back is newer than m_unproven, so the doubtful relays are taken from
                // the differences it shows, each with the state it should have had.
                step.failure = FailureKind::Judgement;
                for (int relay = 1; relay <= kRelays; ++relay) {
                    const auto r = static_cast<std::size_t>(relay - 1);
                    if (now[r] != start[r]) {
                        m_outcome.relaysInDoubt.push_back({relay, start[r]});
                    }
                }
            }
        } else {
            // `read` holds a result here: it stays empty only after a second stop request, which
            // the branches above have taken.
            m_outcome.relaysInDoubt = UnprovenRelays();
            step.measured = "read back: " + ProblemText(*read, m_plan.timing.response) +
                            (problems.empty() ? "" : ";" + problems);
        }
    } catch (const EDeviceError& error) {
        m_outcome.relaysInDoubt = UnprovenRelays();
        step.measured = error.what();
        step.failure = FailureKind::Line;
        m_lineFailed = true;
        // When the walk already lost the line, its message, fault and device state are kept, and
        // this error shows only in the row.
        if (m_outcome.lineMessage.empty()) {
            m_outcome.lineMessage = error.what();
            m_outcome.lineFault = LineFault::Lost;
            m_outcome.deviceGone = error.DeviceLost();
        }
    }
    m_outcome.relaysRestored = step.verdict == StepVerdict::Pass;
    AddStep(step);
}

// Every request with an answer goes through here so that the totals stay complete. A request that
// took 3 tries adds 1 to the requests and 2 to the retries; the max keeps 0 tries from counting as
// -1. m_moduleSpoke never goes back to false, and only answered requests count for the slowest
// response. If Request throws, nothing is counted.
RequestResult Sequence::Exchange(const ByteString& request) {
    const RequestResult result =
        m_master->Request(request, m_plan.timing.response, m_plan.timing.retries);
    m_outcome.wireTime += result.wireTime;
    m_outcome.requests += 1;
    m_outcome.retries += std::max(0, result.tries - 1);
    m_moduleSpoke = m_moduleSpoke || result.moduleSpoke;
    if (result.Answered()) {
        m_outcome.slowestResponse = std::max(m_outcome.slowestResponse, result.responseTime);
    }
    return result;
}

void Sequence::AddExchangeFailure(const std::string& name, const std::string& expected,
                                  const RequestResult& result) {
    AddStep(
        NoAnswerStep(name, expected, ProblemText(result, m_plan.timing.response), result.tries));
}

// One exchange can yield several rows, and each gets the same time and tries; adding them up over
// the rows would count that exchange more than once.
void Sequence::AddRows(std::vector<StepResult> rows, const RequestResult& exchange) {
    for (StepResult& row : rows) {
        row.responseTime = exchange.responseTime;
        row.tries = exchange.tries;
        AddStep(std::move(row));
    }
}

void Sequence::AddStep(StepResult step) {
    // The text of a line failure is kept whole; other measured texts are capped.
    if (step.failure != FailureKind::Line) {
        step.measured = CapMeasured(std::move(step.measured));
    }
    if (step.verdict == StepVerdict::Fail && !m_outcome.firstFailure) {
        // An index, because the vector may move its rows as it grows. Taken before the push: with
        // three rows present, the failing one becomes number 3, counted from 0. Later failures
        // leave it alone.
        m_outcome.firstFailure = m_outcome.steps.size();
    }
    m_outcome.steps.push_back(step);
    m_observer.StepFinished(m_outcome.steps.back());
}

// A failed line comes first, so a stop request after it adds no row. Once m_stopped is set the
// answer stays true, and the stop row is added just once.
bool Sequence::Stopping() {
    if (m_lineFailed) {
        return true;
    }
    if (!m_stop || m_stopped) {
        return m_stopped;
    }
    m_stopped = true;
    AddStep(StoppedStep());
    return true;
}

// Does not set lineFault: each caller does, as it knows whether the port failed to open or was
// lost.
void Sequence::LineFailed(const std::string& name, const std::string& message) {
    m_lineFailed = true;
    m_outcome.lineMessage = message;
    AddStep(LineFailedStep(name, message));
}

// Compares with the states the relays are to be left in. With relay 3 to be left off, the
// read-back after "relay 3 on" keeps it unproven and the one after "relay 3 off" clears it. A new
// command puts it back in the set. Needs relaysAtStart, which Walk has tested.
void Sequence::NoteReadBack(const RelayStates& now) {
    const RelayStates start = LeftStates(m_plan, *m_outcome.relaysAtStart);
    std::erase_if(m_unproven, [&](int relay) {
        const auto r = static_cast<std::size_t>(relay - 1);
        return now[r] == start[r];
    });
}

// Gives each relay with the state it should be in, not the one it was last seen in. Needs
// relaysAtStart, as NoteReadBack does.
std::vector<RelayInDoubt> Sequence::UnprovenRelays() const {
    std::vector<RelayInDoubt> relays;
    const RelayStates left = LeftStates(m_plan, *m_outcome.relaysAtStart);
    for (const int relay : m_unproven) {
        relays.push_back({relay, left[static_cast<std::size_t>(relay - 1)]});
    }
    return relays;
}

// The order of the tests decides. A line failure outranks all else; a true failure before a stop
// is still a FAIL, while a stop that comes first gives STOPPED even if a later row, such as the
// restore, fails.
CheckVerdict Sequence::Verdict() const {
    if (m_lineFailed) {
        return CheckVerdict::LineError;
    }
    if (!m_moduleSpoke && !m_stopped) {
        // The module never answered: wrong port, rate or address. A check stopped before it
        // could (in the mode pause) says nothing about the line.
        return CheckVerdict::LineError;
    }
    if (m_outcome.firstFailure &&
        m_outcome.steps[*m_outcome.firstFailure].failure != FailureKind::Stopped) {
        return CheckVerdict::Fail;
    }
    if (m_stopped) {
        return CheckVerdict::Stopped;
    }
    // A first failure can still get here when the relays were given up on during Restore without
    // Stopping having seen the stop request; that counts as a FAIL.
    return m_outcome.firstFailure ? CheckVerdict::Fail : CheckVerdict::Pass;
}

} // namespace

// 0 for a pass, 3 for a line error and 1 for the rest, so a script can tell a bad line from a bad
// module.
int ExitCode(CheckVerdict verdict) {
    switch (verdict) {
    case CheckVerdict::Pass:
        return 0;
    case CheckVerdict::LineError:
        return 3;
    case CheckVerdict::Fail:
    case CheckVerdict::Stopped:
    case CheckVerdict::Refused:
        break;
    }
    return 1;
}

// VerdictFromText compares against these texts, so changing one means that text written with the
// old wording is no longer recognised.
const char* VerdictText(CheckVerdict verdict) {
    switch (verdict) {
    case CheckVerdict::Pass:
        return "PASS";
    case CheckVerdict::Fail:
        return "FAIL";
    case CheckVerdict::LineError:
        return "LINE ERROR";
    case CheckVerdict::Refused:
        return "REFUSED";
    case CheckVerdict::Stopped:
        break;
    }
    return "STOPPED";
}

// Takes an exact match only, case and spaces included; "pass" gives nullopt. A new verdict has to
// be added to this list as well, or its text is not recognised.
std::optional<CheckVerdict> VerdictFromText(std::string_view text) {
    for (const CheckVerdict verdict :
         {CheckVerdict::Pass, CheckVerdict::Fail, CheckVerdict::LineError, CheckVerdict::Stopped,
          CheckVerdict::Refused}) {
        if (text == VerdictText(verdict)) {
            return verdict;
        }
    }
    return std::nullopt;
}

// Anything but a pass begins with "FAIL: ", line errors and stopped checks included, followed by
// the first failed row. Without such a row the verdict's own text stands in, as in "FAIL:
// REFUSED".
std::string CheckOutcome::VerdictLine() const {
    if (verdict == CheckVerdict::Pass) {
        const std::vector<MarginalReading> marginal = MarginalReadings(steps);
        return marginal.empty() ? "PASS"
                                : "PASS (marginal: " + MarginalReadingsText(marginal) + ")";
    }
    std::string line = "FAIL: ";
    if (firstFailure) {
        const StepResult& step = steps[*firstFailure];
        line += step.name + " (expected " + step.expected + ", measured " + step.measured + ")";
    } else {
        line += VerdictText(verdict);
    }
    return line;
}

CheckRunner::CheckRunner(CheckPlan plan, LineChoice line)
    : m_plan(std::move(plan)), m_line(std::move(line)) {}

// Each call works on a fresh Sequence, so no result carries over; the two stop flags belong to the
// runner and are not cleared here. The runner must live until this returns, as the Sequence refers
// to its members.
CheckOutcome CheckRunner::Run(CheckObserver& observer) {
    return Sequence(m_plan, m_line, m_stop, m_giveUp, observer, m_desk).Run();
}

} // namespace rtu::check
