// The master's transaction of the check program and the station: send a request, frame the
// answer by the line's silence, give up at the deadline; the quiet-line wait after a missing
// answer; and the request with its retries. The input is a script of answers and noise arriving in
// pieces at chosen times, the transactions' deadlines, and a machine whose sleeps last longer than
// asked. The line and its time are virtual.
//
// Properties:
// - a transaction returns within its deadline, plus as much again (or one frame silence) for an
//   answer still coming, one look at the line and what the machine overslept, however the line
//   behaves; the quiet-line wait within its longest time, likewise;
// - the answer is exactly the bytes taken off the line during the transaction, and the frame
//   tap sees the request and then that answer;
// - a frame is never cut inside a gap shorter than the frame silence, and never spans a gap
//   longer than the silence and one look (plus oversleeps);
// - "no answer" only when nothing arrived by the deadline; "answered" only when the last byte
//   came by the deadline, "late" only when it came after;
// - a request with retries is tried at most 1 + retries times, each try writing it once, and
//   returns within its tries and their quiet-line waits; it is answered only by a good frame
//   that answers it, refused only by the module's exception frame, and otherwise uses every try.
#include "link/portsettings.h"
#include "link/rtumaster.h"
#include "link/wiretime.h"
#include "protocol/answermatch.h"
#include "protocol/frames.h"
#include "protocol/modbuscrc.h"
#include "protocol/statusvalues.h"
#include "support/require.h"
#include "support/virtualline.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using fuzz::Clock;
using fuzz::Require;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::array<const char*, 6> kRates{"9600", "1200", "19200", "115200", "300", "57600"};
constexpr std::array<const char*, 3> kFormats{"8N1", "8E1", "7O2"};
// The master looks at the line at least once a millisecond.
constexpr auto kLongestLook = milliseconds(1);

struct Tapped {
    bool sent;
    rtu::ByteString frame;
};

class Master {
public:
    explicit Master(FuzzedDataProvider& input) : m_input(input) {
        auto line = std::make_unique<fuzz::VirtualLine>(m_clock);
        m_line = line.get();
        m_port = std::make_unique<rtu::SerialComm>(std::move(line));
        m_port->DeviceName = "ttyV0";
        rtu::ApplyBaudRateText(*m_port, kRates[m_input.ConsumeIntegralInRange<std::size_t>(0, 5)]);
        rtu::ApplyCharacterFormatText(m_port->DataControl,
                                      kFormats[m_input.ConsumeIntegralInRange<std::size_t>(0, 2)]);
        m_port->Open();
        m_master = std::make_unique<rtu::RtuMaster>(*m_port, m_clock);
        m_master->SetFrameTap([this](bool sent, const rtu::ByteString& frame) {
            m_tapped.push_back({sent, frame});
        });
        m_wire = rtu::WireTime(m_port->LineRate(), m_port->DataControl);
    }

    void Run() {
        while (m_input.remaining_bytes() > 0) {
            switch (m_input.ConsumeIntegralInRange<int>(0, 7)) {
            case 0:
            case 1:
                Transact();
                break;
            case 2:
                Drain();
                break;
            case 3:
                m_line->Arrive(m_input.ConsumeBytesAsString(m_input.ConsumeIntegralInRange(1, 40)),
                               Later());
                break;
            case 4:
                Answer();
                break;
            case 5:
                m_clock.Advance(microseconds(m_input.ConsumeIntegralInRange(0, 3'000'000)));
                break;
            case 6:
                Request();
                break;
            default: {
                std::vector<Clock::duration> oversleeps(m_input.ConsumeIntegralInRange(0, 16));
                for (auto& extra : oversleeps) {
                    extra = microseconds(m_input.ConsumeIntegralInRange(0, 50'000));
                }
                m_clock.SetOversleeps(std::move(oversleeps));
                break;
            }
            }
        }
    }

private:
    // From now, or from the last byte already on its way, as a module answering in pieces.
    Clock::time_point Later() {
        const Clock::time_point from = std::max(m_clock.Now(), m_line->LastArrival());
        return from + microseconds(m_input.ConsumeIntegralInRange(0, 400'000));
    }

    // An answer to the last request, in pieces with gaps, possibly damaged.
    void Answer() {
        if (m_line->Written().empty()) {
            return;
        }
        const rtu::ByteString& request = m_line->Written().back();
        rtu::ByteString body = request.substr(0, 6);
        if (request[1] == 0x03) {
            body = request.substr(0, 2) + '\x30' + std::string(48, '\x01');
        }
        rtu::ByteString answer = body + rtu::ModbusCRC(body);
        if (m_input.ConsumeBool()) {
            answer.back() = static_cast<char>(~answer.back());
        }
        Clock::time_point at = Later();
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const std::size_t piece =
                m_input.ConsumeIntegralInRange<std::size_t>(1, answer.size() - sent);
            m_line->Arrive(answer.substr(sent, piece), at);
            at +=
                m_wire.Bytes(piece) +
                microseconds(m_input.ConsumeBool() ? 0 : m_input.ConsumeIntegralInRange(0, 60'000));
            sent += piece;
        }
    }

    rtu::ByteString TakenSince(std::size_t reads) const {
        rtu::ByteString taken;
        for (std::size_t r = reads; r < m_line->Reads().size(); ++r) {
            taken += m_line->Reads()[r].bytes;
        }
        return taken;
    }

    void Transact() {
        const rtu::ByteString request =
            m_input.ConsumeBool()
                ? rtu::ReadAllRequest(1)
                : rtu::RelayCommand(1, m_input.ConsumeIntegralInRange(1, 4), rtu::RelayState::On);
        const milliseconds deadline(m_input.ConsumeIntegralInRange(1, 1500));
        const auto silence = m_master->FrameSilence();
        const std::size_t readsBefore = m_line->Reads().size();
        const Clock::duration oversleptBefore = m_clock.Overslept();
        m_tapped.clear();

        const Clock::time_point start = m_clock.Now();
        const rtu::TransactionResult result = m_master->Transact(request, deadline);
        const Clock::time_point end = m_clock.Now();

        const Clock::time_point until = start + deadline;
        const Clock::duration overslept = m_clock.Overslept() - oversleptBefore;
        const Clock::time_point givingUp = until + std::max<Clock::duration>(deadline, silence);
        Require(end <= givingUp + kLongestLook + overslept,
                "a transaction returns by its deadline and as much again, whatever the line does");
        Require(m_line->Written().back() == request, "the request goes out as it is");
        Require(result.answer == TakenSince(readsBefore),
                "the answer is exactly what was taken off the line");
        Require(!m_tapped.empty() && m_tapped.front().sent && m_tapped.front().frame == request,
                "the tap sees the request first");

        if (result.outcome == rtu::TransactionOutcome::NoAnswer) {
            Require(result.answer.empty(), "no answer means no bytes");
            Require(m_line->Pending() == 0 || m_line->NextArrival() > until,
                    "no answer only when nothing arrived by the deadline");
            Require(m_tapped.size() == 1, "the tap sees no answer that did not come");
            return;
        }
        Require(!result.answer.empty(), "an answer has bytes");
        Require(m_tapped.size() == 2 && !m_tapped.back().sent &&
                    m_tapped.back().frame == result.answer,
                "the tap sees the answer as framed");
        const Clock::time_point lastByte = m_line->Reads().back().at;
        Require(result.responseTime == std::chrono::duration_cast<microseconds>(lastByte - start),
                "the response time runs to the answer's last byte");
        if (result.outcome == rtu::TransactionOutcome::Answered) {
            Require(lastByte <= until, "an answer is on time only if its last byte was");
        } else {
            Require(lastByte > until, "an answer is late only if its last byte was");
        }
        if (end < givingUp) {
            Require(m_line->Pending() == 0 || m_line->NextArrival() > lastByte + silence,
                    "a frame is not cut inside a gap shorter than the frame silence");
        }
        for (std::size_t r = readsBefore + 1; r < m_line->Reads().size(); ++r) {
            const fuzz::LineRead& previous = m_line->Reads()[r - 1];
            Require(m_line->Reads()[r].firstArrival <=
                        previous.at + silence + kLongestLook + overslept,
                    "a frame does not span a gap longer than the frame silence");
        }
    }

    void Request() {
        const rtu::ByteString request =
            m_input.ConsumeBool()
                ? rtu::ReadAllRequest(1)
                : rtu::RelayCommand(1, m_input.ConsumeIntegralInRange(1, 4), rtu::RelayState::Off);
        const milliseconds deadline(m_input.ConsumeIntegralInRange(1, 1500));
        const int retries = m_input.ConsumeIntegralInRange(0, 3);
        const std::size_t writesBefore = m_line->Written().size();
        const Clock::duration oversleptBefore = m_clock.Overslept();
        const Clock::time_point start = m_clock.Now();
        const rtu::RequestResult result = m_master->Request(request, deadline, retries);
        const Clock::time_point end = m_clock.Now();
        const Clock::duration overslept = m_clock.Overslept() - oversleptBefore;

        Require(result.tries >= 1 && result.tries <= retries + 1, "a request is tried 1 to 1 + "
                                                                  "retries times");
        Require(m_line->Written().size() == writesBefore + static_cast<std::size_t>(result.tries),
                "each try writes the request once");
        const Clock::duration transaction =
            deadline + std::max<Clock::duration>(deadline, m_master->FrameSilence()) + kLongestLook;
        const Clock::duration quietWait = 2 * deadline + milliseconds(100) + kLongestLook;
        Require(end <= start + result.tries * (transaction + quietWait) + overslept,
                "a request returns within its tries and their quiet-line waits");
        const bool goodFrame = rtu::HasValidCrc(result.answer);
        switch (result.outcome) {
        case rtu::RequestOutcome::Answered:
            Require(goodFrame &&
                        rtu::MatchAnswer(request, result.answer) == rtu::AnswerMatch::Answer,
                    "answered only by a good frame that answers the request");
            break;
        case rtu::RequestOutcome::Exception:
            Require(goodFrame &&
                        rtu::MatchAnswer(request, result.answer) == rtu::AnswerMatch::Exception,
                    "refused only by the module's good exception frame");
            break;
        default:
            Require(result.tries == retries + 1,
                    "a request not answered nor refused uses every try");
            break;
        }
        Require(!result.Answered() || result.moduleSpoke, "an answer means the module spoke");
    }

    void Drain() {
        const microseconds quiet(m_input.ConsumeIntegralInRange(100, 500'000));
        const milliseconds longest(m_input.ConsumeIntegralInRange(1, 1500));
        const std::size_t readsBefore = m_line->Reads().size();
        const Clock::duration oversleptBefore = m_clock.Overslept();
        const Clock::time_point start = m_clock.Now();
        const rtu::ByteString dropped = m_master->DrainLine(quiet, longest);
        const Clock::time_point end = m_clock.Now();
        const Clock::duration overslept = m_clock.Overslept() - oversleptBefore;
        Require(end <= start + longest + kLongestLook + overslept,
                "the quiet-line wait ends by its longest time");
        Require(dropped == TakenSince(readsBefore),
                "the quiet-line wait drops exactly what it took off the line");
        if (end < start + longest) {
            Require(m_line->Pending() == 0 || m_line->NextArrival() > end,
                    "the quiet-line wait ends early only on a quiet line");
        }
    }

    FuzzedDataProvider& m_input;
    fuzz::VirtualClock m_clock;
    fuzz::VirtualLine* m_line = nullptr;
    std::unique_ptr<rtu::SerialComm> m_port;
    std::unique_ptr<rtu::RtuMaster> m_master;
    std::vector<Tapped> m_tapped;
    rtu::WireTime m_wire{9600, 10.0};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Master(input).Run();
    return 0;
}
