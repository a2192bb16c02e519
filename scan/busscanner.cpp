#include "scan/busscanner.h"

#include "link/portsettings.h"
#include "link/rtumaster.h"
#include "protocol/answermatch.h"
#include "protocol/frames.h"

#include <algorithm>

namespace rtu::scan {
namespace {

using Clock = LinkClock::Clock;

// The port is looked at a few times per frame silence, within these bounds: often enough to see
// the end of an answer soon after it, seldom enough to leave the processor alone.
constexpr auto kShortestLook = Micros(100);
constexpr auto kLongestLook = Micros(1000);
constexpr int kLooksPerSilence = 4;
// A candidate that saw activity is asked this many times more.
constexpr int kRetriesAfterActivity = 1;
// ... and this many when a frame at least as long as the answer was heard: a module most
// likely answered and noise ran into its answer (noise that comes as it finishes, a spike as
// its driver switches off). It is asked again rather than the frame taken apart.
constexpr int kRetriesAfterSpoiledAnswer = 3;

enum class Heard { Nothing, Module, Refusing, Activity };

struct Asked {
    Heard heard = Heard::Nothing;
    ByteString bytes;
    std::size_t longestFrame = 0; // of the frames heard

    bool SpoiledAnswer() const { return heard == Heard::Activity && longestFrame >= kAnswerBytes; }
};

Heard Judge(const ByteString& request, const ByteString& bytes) {
    if (bytes.empty()) {
        return Heard::Nothing;
    }
    if (!HasValidCrc(bytes)) {
        return Heard::Activity;
    }
    switch (MatchAnswer(request, bytes)) {
    case AnswerMatch::Answer:
        return Heard::Module;
    case AnswerMatch::Exception:
        return Heard::Refusing;
    case AnswerMatch::Other:
        break;
    }
    return Heard::Activity;
}

} // namespace

BusScanner::BusScanner(SerialComm& port) : m_port(port) {}

BusScanner::BusScanner(SerialComm& port, LinkClock& clock) : m_port(port), m_clock(clock) {}

namespace {

// One scan's state: the port at its present setting and the master that talks on it.
class ScanRun {
public:
    ScanRun(SerialComm& port, LinkClock& clock, const ScanOptions& options, ScanObserver& observer)
        : m_port(port), m_clock(clock), m_options(options), m_observer(observer),
          m_master(port, clock) {
        m_master.SetFrameTap(
            [this](bool sent, const ByteString& bytes) { m_observer.Frame(sent, bytes); });
    }

    // Opens the port at the candidate's rate and format unless it is open at them already.
    // False when the port refuses that setting (it is left closed); a port that cannot be
    // opened at all, or has gone away, throws EDeviceError.
    bool SetUp(const std::string& portName, const Candidate& c) {
        if (m_setting && m_setting->baud == c.baud && m_setting->format == c.format) {
            return m_port.Connected();
        }
        if (m_port.Connected()) {
            m_port.Close();
        }
        m_setting.reset();
        m_port.DeviceName = portName;
        ApplyBaudRateText(m_port, std::to_string(c.baud));
        m_port.DataControl = TDataControl{};
        ApplyCharacterFormatText(m_port.DataControl, c.format);
        m_setting = c;
        try {
            m_port.Open();
        } catch (const EDeviceError& error) {
            if (error.DeviceLost()) {
                throw;
            }
            m_refusal = error.what();
            Close();
            return false;
        }
        if (!m_port.Connected()) {
            const OpenFailure failure = m_port.LastOpenFailure();
            throw EDeviceError(failure.text.empty() ? "cannot open " + portName : failure.text);
        }
        m_master.UpdateLineTiming();
        m_timing = TimingOf(c.baud, c.format, m_options.allowance);
        m_look =
            std::clamp<Micros>(m_timing.silence / kLooksPerSilence, kShortestLook, kLongestLook);
        return true;
    }

    // Why the port refused the last setting.
    const std::string& Refusal() const { return m_refusal; }

    // Sends the read-all request and collects what comes, frame by frame as the line's
    // silence ends them, until the time for an answer to begin has passed with no frame in
    // progress (a frame is cut at the whole answer's time on a line that never falls silent).
    // The first frame that is the answer (or the refusal) is taken at once; a frame before it
    // (noise, a burst from elsewhere) is activity, and does not hide the answer after it.
    Asked Ask(int address) {
        const ByteString request = ReadAllRequest(address);
        const auto start = m_clock.Now();
        m_port.TakeWireReceived();
        m_master.Send(request);
        const auto firstByteBy = start + m_timing.firstByte;
        Asked asked;
        ByteString block;
        Clock::time_point lastByte{};
        Clock::time_point wholeBy{};
        for (;;) {
            const ByteString piece = m_port.ReadString();
            const auto now = m_clock.Now();
            if (!piece.empty()) {
                if (block.empty()) {
                    wholeBy = now + m_timing.wholeAnswer;
                }
                block += piece;
                lastByte = now;
            }
            const bool ended = !block.empty() && piece.empty() &&
                               (now - lastByte >= m_timing.silence || now >= wholeBy);
            if (ended) {
                // As it came on the line or the connection (an MBAP answer over Modbus TCP).
                m_observer.Frame(false, m_port.TakeWireReceived());
                const Heard heard = Judge(request, block);
                if (heard == Heard::Module || heard == Heard::Refusing) {
                    return {heard, block, block.size()};
                }
                asked = {Heard::Activity, asked.bytes + block,
                         std::max(asked.longestFrame, block.size())};
                block.clear();
            }
            if (block.empty() && now >= firstByteBy) {
                return asked;
            }
            m_clock.Sleep(m_look);
        }
    }

    // After activity: waits until the line has been quiet for as long as an answer may take to
    // begin, so that the rest of it is not heard by the next request.
    void LetFallQuiet() {
        m_master.DrainLine(m_timing.firstByte,
                           std::chrono::duration_cast<std::chrono::milliseconds>(
                               2 * (m_timing.firstByte + m_timing.wholeAnswer)));
    }

    void Close() {
        if (m_port.Connected()) {
            m_port.Close();
        }
    }

private:
    SerialComm& m_port;
    LinkClock& m_clock;
    const ScanOptions& m_options;
    ScanObserver& m_observer;
    RtuMaster m_master;
    std::optional<Candidate> m_setting;
    CandidateTiming m_timing{};
    Micros m_look{kLongestLook};
    std::string m_refusal;
};

void NoteActivity(ScanResult& result, const Candidate& c) {
    for (Activity& a : result.activity) {
        if (a.baud == c.baud && a.format == c.format) {
            ++a.candidates;
            return;
        }
    }
    result.activity.push_back({c.baud, c.format, 1});
}

} // namespace

ScanResult BusScanner::Run(const std::string& portName, const ScanOptions& options,
                           ScanObserver& observer, const std::atomic<bool>& stop) {
    std::vector<Candidate> order = OrderCandidates(options.sets, options.present);
    std::vector<Micros> left = TimesLeft(order, options.allowance);
    ScanResult result;
    result.total = order.size();
    ScanRun run(m_port, m_clock, options, observer);
    const auto start = m_clock.Now();
    try {
        // A port whose line is set elsewhere has one setting only: its addresses are scanned at
        // the given one (the present setting, else the first rate and format asked for); the
        // others would only repeat them under other names.
        if (!order.empty() && run.SetUp(portName, order.front()) &&
            !m_port.FixedLineReason().empty()) {
            result.fixedLine = m_port.FixedLineReason();
            Candidate given = order.front();
            if (!options.present && !options.sets.rates.empty() && !options.sets.formats.empty()) {
                given.baud = options.sets.rates.front();
                given.format = options.sets.formats.front();
            }
            std::erase_if(order, [&given](const Candidate& c) {
                return c.baud != given.baud || c.format != given.format;
            });
            left = TimesLeft(order, options.allowance);
            result.total = order.size();
        }
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (stop) {
                result.end = ScanEnd::Stopped;
                break;
            }
            const Candidate& c = order[k];
            observer.Trying(k, order.size(), c, left[k]);
            ++result.tried;
            if (!run.SetUp(portName, c)) {
                const auto same = [&c](const RefusedSetting& r) {
                    return r.baud == c.baud && r.format == c.format;
                };
                if (std::none_of(result.refused.begin(), result.refused.end(), same)) {
                    result.refused.push_back({c.baud, c.format, run.Refusal()});
                }
                continue;
            }
            result.budget += CandidateBudget(c, options.allowance);
            Asked asked = run.Ask(c.address);
            ++result.requests;
            bool activity = asked.heard == Heard::Activity;
            int retries = kRetriesAfterActivity;
            for (int retry = 0; retry < retries && asked.heard == Heard::Activity && !stop;
                 ++retry) {
                if (asked.SpoiledAnswer()) {
                    retries = kRetriesAfterSpoiledAnswer;
                }
                run.LetFallQuiet();
                asked = run.Ask(c.address);
                ++result.requests;
                activity = activity || asked.heard == Heard::Activity;
            }
            if (activity) {
                NoteActivity(result, c);
            }
            if (asked.heard == Heard::Activity) {
                run.LetFallQuiet();
            }
            if (asked.heard == Heard::Module || asked.heard == Heard::Refusing) {
                Finding finding;
                finding.at = c;
                finding.answer = asked.bytes;
                if (asked.heard == Heard::Module) {
                    finding.values = ParseStatusValues(asked.bytes);
                } else {
                    finding.kind = FindingKind::Refusing;
                    finding.exceptionCode = ExceptionCode(asked.bytes);
                }
                result.findings.push_back(finding);
                observer.Found(finding);
                if (!options.all) {
                    result.end = ScanEnd::FoundOne;
                    break;
                }
            }
        }
    } catch (const EDeviceError& error) {
        result.end = ScanEnd::LineFault;
        result.fault = error.what();
    } catch (const std::invalid_argument& error) {
        result.end = ScanEnd::LineFault; // a setting the port refused
        result.fault = error.what();
    }
    result.elapsed = std::chrono::duration_cast<Micros>(m_clock.Now() - start);
    try {
        run.Close();
    } catch (const EDeviceError&) {
        // already gone: the fault is reported above
    }
    return result;
}

} // namespace rtu::scan
