#include "check/runner.h"

#include "check/judge.h"
#include "link/portsettings.h"
#include "link/rtumaster.h"
#include "link/wiretime.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/integertext.h"
#include "protocol/modbuscrc.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace rtu::check {

namespace {

constexpr auto kModeSwitchPause = std::chrono::milliseconds(500);
// The mode pause is slept in slices so that a stop request is seen within one of them.
constexpr auto kPauseSlice = std::chrono::milliseconds(20);
constexpr std::size_t kStatusReplyLength = 53;
constexpr unsigned char kReadFunction = 0x03;
constexpr unsigned char kStatusDataBytes = 48;
constexpr std::size_t kWriteAnswerBody = 6; // address, function, register, count
constexpr unsigned char kExceptionBit = 0x80;
constexpr std::size_t kExceptionLength = 5;
// What a quiet-line wait after a missing answer may add beyond twice the response time.
constexpr auto kLongestDrainExtra = std::chrono::milliseconds(100);

using Micros = std::chrono::microseconds;

std::string MillisText(Micros time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count()) +
           " ms";
}

// What a request expects back, and how to tell it.
struct Expectation {
    std::string text; // for the report: "status reply", "echo"
    ByteString exact; // the whole answer when it is known in advance
    bool statusReply = false;
};

// Why an answer with a good CRC is not the one asked for; empty when it is.
std::string AnswerProblem(const ByteString& answer, const Expectation& wanted,
                          std::uint8_t address) {
    if (answer.size() == kExceptionLength && (ByteAt(answer, 1) & kExceptionBit) != 0) {
        return "exception " + std::to_string(ByteAt(answer, 2));
    }
    if (wanted.statusReply) {
        if (answer.size() == kStatusReplyLength && ByteAt(answer, 0) == address &&
            ByteAt(answer, 1) == kReadFunction && ByteAt(answer, 2) == kStatusDataBytes) {
            return {};
        }
    } else if (answer == wanted.exact) {
        return {};
    }
    return "wrong answer " + StrToHexText(answer);
}

// One request with its retries.
struct ExchangeResult {
    bool answered = false;
    ByteString answer;
    Micros responseTime{0};
    int tries = 0;
    std::string problem; // of the last try
};

class Sequence {
public:
    Sequence(const CheckPlan& plan, const LineChoice& line, const std::atomic<bool>& stop,
             const std::atomic<bool>& giveUp, CheckObserver& observer)
        : m_plan(plan), m_line(line), m_stop(stop), m_giveUp(giveUp), m_observer(observer) {}

    CheckOutcome Run();

private:
    bool Open();
    void LocalMode();
    void Reads();
    void Walk();
    void Restore();
    CheckVerdict Verdict() const;

    ExchangeResult Exchange(const ByteString& request, const Expectation& wanted);
    // Adds the row of an exchange that got no good answer after every retry.
    void AddExchangeFailure(const std::string& name, const Expectation& wanted,
                            const ExchangeResult& result);
    void AddStep(StepResult step);
    void AddRows(std::vector<StepResult> rows, const ExchangeResult& exchange);
    bool Stopping();
    // A frame with a good CRC, even late or wrong, shows that a module is on the line.
    void NoteModuleSpoke(const ByteString& frame) {
        m_moduleSpoke = m_moduleSpoke || HasValidCrc(frame);
    }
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
    CheckOutcome m_outcome;
    SerialComm m_port;
    std::unique_ptr<RtuMaster> m_master;
    std::uint8_t m_address = 1;
    bool m_lineFailed = false;
    bool m_stopped = false;
    bool m_moduleSpoke = false;
    std::set<int> m_touched;               // relays a command may have switched
    std::set<int> m_unproven;              // of those, not read back as found since
    std::optional<RelayStates> m_expected; // what the relays should read now
};

CheckOutcome Sequence::Run() {
    const auto began = std::chrono::steady_clock::now();
    m_outcome.startedAt = std::chrono::system_clock::now();
    m_address = static_cast<std::uint8_t>(TextToInt32(m_line.address).value_or(1) & 0xFF);
    if (Open()) {
        try {
            LocalMode();
            Reads();
            Walk();
        } catch (const EDeviceError& error) {
            LineFailed("line", error.what());
        }
        // Whatever happened above, the relays go back as they were found.
        Restore();
        try {
            m_port.Close();
        } catch (const EDeviceError&) {
            // already closed by a lost device
        }
    }
    m_outcome.verdict = Verdict();
    m_outcome.runTime = std::chrono::steady_clock::now() - began;
    m_observer.Finished(m_outcome);
    return m_outcome;
}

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
        m_observer.LineOpened(false, m_line.port);
        return false;
    }
    if (!m_port.Connected()) {
        LineFailed("open port", m_line.port + ": cannot open the port: " + m_port.OpenFailure());
        m_observer.LineOpened(false, m_line.port);
        return false;
    }
    m_observer.LineOpened(true, m_line.port + " " + m_line.baud + " " + m_line.format +
                                    ", address " + std::to_string(m_address));
    m_master = std::make_unique<RtuMaster>(m_port);
    m_master->SetFrameTap(
        [this](bool sent, const ByteString& frame) { m_observer.Frame(sent, frame); });
    return true;
}

void Sequence::LocalMode() {
    m_observer.PhaseStarted("local mode");
    m_master->Send(LocalModeFrame());
    const WireTime wire(m_port.LineRate(), m_port.DataControl);
    m_outcome.wireTime += wire.Bytes(LocalModeFrame().size()) + m_master->FrameSilence();
    // The module takes the mode frame and needs the pause before it answers the next request.
    const auto until = std::chrono::steady_clock::now() + kModeSwitchPause;
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until && !m_stop) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kPauseSlice, until - std::chrono::steady_clock::now()));
    }
    m_outcome.modePause = std::chrono::steady_clock::now() - began;
    StepResult step;
    step.name = "local mode";
    step.expected = "sent";
    step.measured = "sent";
    AddStep(step);
}

void Sequence::Reads() {
    const Expectation wanted{"status reply", {}, true};
    for (int r = 1; r <= m_plan.timing.reads; ++r) {
        if (Stopping()) {
            return;
        }
        const std::string name = "read " + std::to_string(r);
        m_observer.PhaseStarted(name);
        const ExchangeResult result = Exchange(ReadAllRequest(m_address), wanted);
        if (!result.answered) {
            AddExchangeFailure(name, wanted, result);
            if (!m_moduleSpoke) {
                // Not one good frame yet: a wrong port, rate or address, or no module. Going on
                // would only wait out every retry of every step.
                m_lineFailed = true;
                m_outcome.lineMessage = "no answer from a module at address " +
                                        std::to_string(m_address) + " on " + m_line.port +
                                        ": check the port, rate, format and address";
                return;
            }
            continue;
        }
        const StatusValues values = *ParseStatusValues(result.answer);
        m_outcome.readings.push_back(values);
        if (!m_outcome.relaysAtStart) {
            m_outcome.relaysAtStart = RelaysOf(values);
            m_expected = RelaysOf(values);
        }
        AddRows(JudgeReading(m_plan, values, name), result);
    }
}

void Sequence::Walk() {
    if (m_plan.walk.empty()) {
        return;
    }
    if (!m_outcome.relaysAtStart) {
        // Without the relays' states at the start they could not be put back: leave them.
        StepResult step;
        step.name = "relay walk";
        step.expected = "relays read at the start";
        step.measured = "no reading: not started";
        step.verdict = StepVerdict::Fail;
        step.failure = FailureKind::Answer;
        if (!Stopping()) {
            AddStep(step);
        }
        return;
    }
    const Expectation readBack{"status reply", {}, true};
    for (const int relay : m_plan.walk) {
        for (const RelayState state : {RelayState::On, RelayState::Off}) {
            if (Stopping()) {
                return;
            }
            const std::string name =
                "relay " + std::to_string(relay) + (state == RelayState::On ? " on" : " off");
            m_observer.PhaseStarted(name);
            const ByteString command = RelayCommand(m_address, relay, state);
            const Expectation echo{"echo",
                                   command.substr(0, kWriteAnswerBody) +
                                       ModbusCRC(command.substr(0, kWriteAnswerBody)),
                                   false};
            m_touched.insert(relay);
            m_unproven.insert(relay);
            (*m_expected)[static_cast<std::size_t>(relay - 1)] = state == RelayState::On ? 1 : 0;
            const ExchangeResult switched = Exchange(command, echo);
            if (!switched.answered) {
                AddExchangeFailure(name, echo, switched);
            } else {
                StepResult step;
                step.name = name;
                step.expected = echo.text;
                step.measured = echo.text;
                AddRows({step}, switched);
            }
            const ExchangeResult read = Exchange(ReadAllRequest(m_address), readBack);
            if (!read.answered) {
                AddExchangeFailure(name + " read", readBack, read);
                continue;
            }
            const StatusValues values = *ParseStatusValues(read.answer);
            NoteReadBack(RelaysOf(values));
            AddRows(JudgeRelays(m_plan, values, *m_expected, name), read);
        }
    }
}

void Sequence::Restore() {
    if (!m_outcome.relaysAtStart || m_touched.empty() || !m_master) {
        return; // nothing was switched
    }
    m_observer.PhaseStarted("restore relays");
    const RelayStates& start = *m_outcome.relaysAtStart;
    StepResult step;
    step.name = "restore relays";
    step.expected = RelayStatesText(start);
    step.verdict = StepVerdict::Fail;
    step.failure = FailureKind::Answer;
    try {
        std::string problems;
        for (const int relay : m_touched) {
            if (m_giveUp) {
                break;
            }
            const bool on = start[static_cast<std::size_t>(relay - 1)] == 1;
            const ByteString command =
                RelayCommand(m_address, relay, on ? RelayState::On : RelayState::Off);
            const ByteString body = command.substr(0, kWriteAnswerBody);
            const ExchangeResult result =
                Exchange(command, {"echo", body + ModbusCRC(body), false});
            if (!result.answered) {
                problems += " relay " + std::to_string(relay) + ": " + result.problem + ";";
            }
        }
        const ExchangeResult read =
            m_giveUp ? ExchangeResult{}
                     : Exchange(ReadAllRequest(m_address), {"status reply", {}, true});
        if (m_giveUp && !read.answered && m_unproven.empty()) {
            // Not waited for, and not needed: the last read-back showed them as found.
            step.measured = RelayStatesText(start) + " (at the last read-back)";
            step.verdict = StepVerdict::Pass;
            step.failure = FailureKind::None;
        } else if (m_giveUp && !read.answered) {
            // The operator asked twice not to wait: say which relays are left to chance.
            m_outcome.relaysInDoubt = UnprovenRelays();
            step.measured = "not waited for (second stop request): " +
                            RelaysInDoubtText(m_outcome.relaysInDoubt);
            step.failure = FailureKind::Stopped;
        } else if (read.answered) {
            const RelayStates now = RelaysOf(*ParseStatusValues(read.answer));
            step.measured = RelayStatesText(now);
            step.responseTime = read.responseTime;
            step.tries = read.tries;
            if (now == start) {
                step.verdict = StepVerdict::Pass;
                step.failure = FailureKind::None;
            } else {
                step.failure = FailureKind::Judgement;
                for (int relay = 1; relay <= kRelays; ++relay) {
                    const auto r = static_cast<std::size_t>(relay - 1);
                    if (now[r] != start[r]) {
                        m_outcome.relaysInDoubt.push_back({relay, start[r]});
                    }
                }
            }
        } else {
            m_outcome.relaysInDoubt = UnprovenRelays();
            step.measured = "read back: " + read.problem + (problems.empty() ? "" : ";" + problems);
        }
    } catch (const EDeviceError& error) {
        m_outcome.relaysInDoubt = UnprovenRelays();
        step.measured = error.what();
        step.failure = FailureKind::Line;
        m_lineFailed = true;
        if (m_outcome.lineMessage.empty()) {
            m_outcome.lineMessage = error.what();
        }
    }
    m_outcome.relaysRestored = step.verdict == StepVerdict::Pass;
    AddStep(step);
}

ExchangeResult Sequence::Exchange(const ByteString& request, const Expectation& wanted) {
    ExchangeResult result;
    const WireTime wire(m_port.LineRate(), m_port.DataControl);
    const auto response = m_plan.timing.response;
    for (int attempt = 0; attempt <= m_plan.timing.retries; ++attempt) {
        if (attempt > 0 && m_giveUp) {
            break; // nothing more is waited for
        }
        ++result.tries;
        const TransactionResult t = m_master->Transact(request, response);
        m_outcome.wireTime += wire.Bytes(request.size()) + m_master->FrameSilence();
        if (!t.answer.empty()) {
            m_outcome.wireTime += wire.Bytes(t.answer.size()) + m_master->FrameSilence();
        }
        switch (t.outcome) {
        case TransactionOutcome::NoAnswer: {
            if (m_giveUp) {
                result.problem = "no answer";
                continue;
            }
            // An answer still on its way must not be taken for the answer to the next try: wait
            // for a quiet line as long as the answer was allowed to take.
            const ByteString later =
                m_master->DrainLine(response, 2 * response + kLongestDrainExtra);
            NoteModuleSpoke(later);
            result.problem = later.empty()
                                 ? "no answer"
                                 : "no answer within " + MillisText(response) + " (one came later)";
            continue;
        }
        case TransactionOutcome::Late:
            NoteModuleSpoke(t.answer);
            result.problem = "late answer (" + MillisText(t.responseTime) + ")";
            continue;
        case TransactionOutcome::Answered:
            break;
        }
        if (!HasValidCrc(t.answer)) {
            result.problem =
                "corrupted answer (bad CRC, " + std::to_string(t.answer.size()) + " bytes)";
            continue;
        }
        NoteModuleSpoke(t.answer);
        result.problem = AnswerProblem(t.answer, wanted, m_address);
        if (result.problem.rfind("exception", 0) == 0) {
            break; // the module's own refusal: asking again gives the same
        }
        if (!result.problem.empty()) {
            continue;
        }
        result.answered = true;
        result.answer = t.answer;
        result.responseTime = t.responseTime;
        m_outcome.slowestResponse = std::max(m_outcome.slowestResponse, t.responseTime);
        break;
    }
    return result;
}

void Sequence::AddExchangeFailure(const std::string& name, const Expectation& wanted,
                                  const ExchangeResult& result) {
    StepResult step;
    step.name = name;
    step.expected = wanted.text;
    step.measured = result.problem;
    if (result.tries > 1) {
        step.measured += " (" + std::to_string(result.tries) + " tries)";
    }
    step.verdict = StepVerdict::Fail;
    step.failure = FailureKind::Answer;
    step.tries = result.tries;
    AddStep(step);
}

void Sequence::AddRows(std::vector<StepResult> rows, const ExchangeResult& exchange) {
    for (StepResult& row : rows) {
        row.responseTime = exchange.responseTime;
        row.tries = exchange.tries;
        AddStep(std::move(row));
    }
}

void Sequence::AddStep(StepResult step) {
    if (step.verdict == StepVerdict::Fail && !m_outcome.firstFailure) {
        m_outcome.firstFailure = m_outcome.steps.size();
    }
    m_outcome.steps.push_back(step);
    m_observer.StepFinished(m_outcome.steps.back());
}

bool Sequence::Stopping() {
    if (m_lineFailed) {
        return true;
    }
    if (!m_stop || m_stopped) {
        return m_stopped;
    }
    m_stopped = true;
    StepResult step;
    step.name = "stop";
    step.expected = "the whole sequence";
    step.measured = "stopped on request";
    step.verdict = StepVerdict::Fail;
    step.failure = FailureKind::Stopped;
    AddStep(step);
    return true;
}

void Sequence::LineFailed(const std::string& name, const std::string& message) {
    m_lineFailed = true;
    m_outcome.lineMessage = message;
    StepResult step;
    step.name = name;
    step.expected = "a working line";
    step.measured = message;
    step.verdict = StepVerdict::Fail;
    step.failure = FailureKind::Line;
    AddStep(step);
}

void Sequence::NoteReadBack(const RelayStates& now) {
    const RelayStates& start = *m_outcome.relaysAtStart;
    std::erase_if(m_unproven, [&](int relay) {
        const auto r = static_cast<std::size_t>(relay - 1);
        return now[r] == start[r];
    });
}

std::vector<RelayInDoubt> Sequence::UnprovenRelays() const {
    std::vector<RelayInDoubt> relays;
    for (const int relay : m_unproven) {
        relays.push_back({relay, (*m_outcome.relaysAtStart)[static_cast<std::size_t>(relay - 1)]});
    }
    return relays;
}

CheckVerdict Sequence::Verdict() const {
    if (m_lineFailed) {
        return CheckVerdict::LineError;
    }
    if (!m_moduleSpoke) {
        return CheckVerdict::LineError; // the module never answered: wrong port, rate or address
    }
    if (m_outcome.firstFailure &&
        m_outcome.steps[*m_outcome.firstFailure].failure != FailureKind::Stopped) {
        return CheckVerdict::Fail;
    }
    if (m_stopped) {
        return CheckVerdict::Stopped;
    }
    return m_outcome.firstFailure ? CheckVerdict::Fail : CheckVerdict::Pass;
}

} // namespace

LineChoice ResolveLine(const LineSection& commandLine, const CheckPlan& plan) {
    LineChoice line;
    auto pick = [](const std::optional<std::string>& first,
                   const std::optional<std::string>& second, std::string& into) {
        if (first) {
            into = *first;
        } else if (second) {
            into = *second;
        }
    };
    pick(commandLine.port, plan.line.port, line.port);
    pick(commandLine.baud, plan.line.baud, line.baud);
    pick(commandLine.format, plan.line.format, line.format);
    pick(commandLine.address, plan.line.address, line.address);
    if (line.port.empty()) {
        throw std::invalid_argument("no port: give --port or port in the plan's [line]");
    }
    if (!LookUpBaudRateText(line.baud)) {
        throw std::invalid_argument("baud " + line.baud + " is not a rate the tool offers");
    }
    if (!IsFormatText(line.format)) {
        throw std::invalid_argument("format '" + line.format +
                                    "' must be data bits, parity and stop bits: 8N1, 8E1, 7O2");
    }
    const auto address = TextToInt32(line.address);
    if (!address || *address < 1 || *address > 247) {
        throw std::invalid_argument("address '" + line.address +
                                    "' must be a slave address from 1 to 247");
    }
    return line;
}

int ExitCode(CheckVerdict verdict) {
    switch (verdict) {
    case CheckVerdict::Pass:
        return 0;
    case CheckVerdict::LineError:
        return 3;
    case CheckVerdict::Fail:
    case CheckVerdict::Stopped:
        break;
    }
    return 1;
}

const char* VerdictText(CheckVerdict verdict) {
    switch (verdict) {
    case CheckVerdict::Pass:
        return "PASS";
    case CheckVerdict::Fail:
        return "FAIL";
    case CheckVerdict::LineError:
        return "LINE ERROR";
    case CheckVerdict::Stopped:
        break;
    }
    return "STOPPED";
}

std::string CheckOutcome::VerdictLine() const {
    if (verdict == CheckVerdict::Pass) {
        return "PASS";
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

std::string CheckOutcome::RelaysRestoredText() const {
    return relaysRestored ? "yes" : "no: " + RelaysInDoubtText(relaysInDoubt);
}

std::string RelaysInDoubtText(const std::vector<RelayInDoubt>& relays) {
    std::string text;
    for (const RelayInDoubt& doubt : relays) {
        if (!text.empty()) {
            text += ", ";
        }
        text += "relay " + std::to_string(doubt.relay) + " may be left " +
                (doubt.found != 0 ? "off" : "on");
    }
    return text.empty() ? std::string("relays not proven back") : text;
}

CheckRunner::CheckRunner(CheckPlan plan, LineChoice line)
    : m_plan(std::move(plan)), m_line(std::move(line)) {}

CheckOutcome CheckRunner::Run(CheckObserver& observer) {
    return Sequence(m_plan, m_line, m_stop, m_giveUp, observer).Run();
}

} // namespace rtu::check
