#include "link/rtumaster.h"

#include "link/serialcomm.h"
#include "link/wiretime.h"
#include "protocol/answermatch.h"
#include "protocol/framesilence.h"
#include "protocol/statusvalues.h"

#include <algorithm>

namespace rtu {

namespace {

// The port is looked at a few times per frame silence, within these bounds: often enough to
// see the end of a frame soon after it, seldom enough to leave the processor alone.
constexpr auto kShortestLook = std::chrono::microseconds(100);
constexpr auto kLongestLook = std::chrono::microseconds(1000);
constexpr int kLooksPerSilence = 4;
// What the quiet-line wait after a missing answer may add beyond twice the deadline.
constexpr auto kLongestDrainExtra = std::chrono::milliseconds(100);

} // namespace

RtuMaster::RtuMaster(SerialComm& port) : m_port(port) {
    UpdateLineTiming();
}

RtuMaster::RtuMaster(SerialComm& port, LinkClock& clock) : m_port(port), m_clock(clock) {
    UpdateLineTiming();
}

void RtuMaster::UpdateLineTiming() {
    m_silence = RtuFrameSilence(m_port.LineRate(), m_port.DataControl);
    m_lookInterval = std::clamp<std::chrono::microseconds>(m_silence / kLooksPerSilence,
                                                           kShortestLook, kLongestLook);
}

bool RtuMaster::GivenUp() const {
    return m_giveUp != nullptr && m_giveUp->load();
}

void RtuMaster::Pause() const {
    m_clock.Sleep(m_lookInterval);
}

ByteString RtuMaster::ReadSome() {
    return m_port.ReadString();
}

void RtuMaster::Send(const ByteString& frame) {
    m_port.SendString(frame);
    // The tap sees what went on the line or the connection; nothing where nothing went.
    const bool unsent = m_port.WireSent().empty() && !frame.empty();
    if (m_tap && !unsent) {
        m_tap(true, m_port.WireSent());
    }
}

void RtuMaster::TapReceived() {
    const ByteString wire = m_port.TakeWireReceived();
    if (m_tap && !wire.empty()) {
        m_tap(false, wire);
    }
}

TransactionResult RtuMaster::Transact(const ByteString& request,
                                      std::chrono::milliseconds deadline) {
    const auto start = m_clock.Now();
    m_port.TakeWireReceived(); // told already, or heard while nobody asked
    Send(request);
    const auto until = start + deadline;
    // A line that never falls silent (noise, a device that streams) is given up on this much
    // after the deadline, whether or not the last look found bytes: the answer is late anyway.
    const auto givingUp = until + std::max<Clock::duration>(deadline, m_silence);
    TransactionResult result;
    ByteString frame;
    Clock::time_point lastByte{};
    for (;;) {
        ByteString piece = ReadSome();
        const auto now = m_clock.Now();
        if (!piece.empty()) {
            frame += piece;
            lastByte = now;
        } else if (!frame.empty() && now - lastByte >= m_silence) {
            break; // the line has been silent long enough: the answer is complete
        } else if (frame.empty() && now >= until) {
            return result; // no answer
        }
        if (!frame.empty() && now >= givingUp) {
            break;
        }
        Pause();
    }
    result.answer = frame;
    result.responseTime = std::chrono::duration_cast<std::chrono::microseconds>(lastByte - start);
    result.outcome = lastByte <= until ? TransactionOutcome::Answered : TransactionOutcome::Late;
    TapReceived();
    return result;
}

std::chrono::microseconds RtuMaster::FrameTime(std::size_t bytes) const {
    return WireTime(m_port.LineRate(), m_port.DataControl).Bytes(bytes) + m_silence;
}

namespace {

// What one try's transaction says about the request, before anything that came after it.
RequestOutcome OutcomeOf(const ByteString& request, const TransactionResult& t) {
    switch (t.outcome) {
    case TransactionOutcome::NoAnswer:
        return RequestOutcome::NoAnswer;
    case TransactionOutcome::Late:
        return RequestOutcome::Late;
    case TransactionOutcome::Answered:
        break;
    }
    if (!HasValidCrc(t.answer)) {
        return RequestOutcome::Corrupted;
    }
    switch (MatchAnswer(request, t.answer)) {
    case AnswerMatch::Answer:
        return RequestOutcome::Answered;
    case AnswerMatch::Exception:
        return RequestOutcome::Exception;
    case AnswerMatch::Other:
        break;
    }
    return RequestOutcome::OtherAnswer;
}

} // namespace

RequestResult RtuMaster::Request(const ByteString& request, std::chrono::milliseconds deadline,
                                 int retries) {
    RequestResult result;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (attempt > 0 && GivenUp()) {
            break;
        }
        ++result.tries;
        const TransactionResult t = Transact(request, deadline);
        result.wireTime += FrameTime(request.size());
        if (!t.answer.empty()) {
            result.wireTime += FrameTime(t.answer.size());
        }
        result.answer = t.answer;
        result.responseTime = t.responseTime;
        result.outcome = OutcomeOf(request, t);
        result.moduleSpoke = result.moduleSpoke || HasValidCrc(t.answer);
        if (result.outcome == RequestOutcome::Answered ||
            result.outcome == RequestOutcome::Exception) {
            return result; // an exception is the module's own refusal: asked again, it refuses
        }
        if (GivenUp()) {
            continue; // not waited on: the loop ends
        }
        // Whatever is still on its way (an answer after the deadline, the rest of an answer
        // broken by a pause, a frame run into by noise) must not be taken for the answer to the
        // next try or the next request: the line is let fall quiet for as long as an answer
        // may take.
        const ByteString later = DrainLine(deadline, 2 * deadline + kLongestDrainExtra);
        result.moduleSpoke = result.moduleSpoke || HasValidCrc(later);
        if (result.outcome == RequestOutcome::NoAnswer && !later.empty()) {
            result.outcome = RequestOutcome::AnsweredLater;
        }
    }
    return result;
}

ByteString RtuMaster::DrainLine(std::chrono::microseconds quiet,
                                std::chrono::milliseconds longest) {
    const auto until = m_clock.Now() + longest;
    auto quietSince = m_clock.Now();
    ByteString dropped;
    while (m_clock.Now() < until) {
        const ByteString piece = ReadSome();
        const auto now = m_clock.Now();
        if (!piece.empty()) {
            quietSince = now;
            dropped += piece;
            TapReceived();
        } else if (now - quietSince >= quiet) {
            break;
        }
        Pause();
    }
    return dropped;
}

} // namespace rtu
