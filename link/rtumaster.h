#pragma once

#include "link/linkclock.h"
#include "link/serialcomm.h"
#include "protocol/bytes.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace rtu {

// How one request/answer transaction ended.
enum class TransactionOutcome {
    Answered, // a frame came back complete within the deadline (its content is not judged here)
    NoAnswer, // nothing came back by the deadline
    Late,     // the answer came back but was not complete by the deadline
};

struct TransactionResult {
    TransactionOutcome outcome = TransactionOutcome::NoAnswer;
    ByteString answer; // the frame as framed by the line's silence (also a late or partial one)
    // From the start of the request's write to the answer's last byte (zero without an answer).
    std::chrono::microseconds responseTime{0};
};

// How a request with its retries ended: the outcome of its last try.
enum class RequestOutcome {
    Answered,      // the answer asked for (protocol/answermatch.h)
    NoAnswer,      // nothing by the deadline, nor while the line fell quiet after it
    AnsweredLater, // nothing by the deadline, but something came while the line fell quiet
    Late,          // an answer that was not complete by the deadline
    Corrupted,     // a frame with a bad CRC
    Exception,     // the module refused; not asked again, it would refuse again
    OtherAnswer,   // a frame with a good CRC that does not answer the request
};

struct RequestResult {
    RequestOutcome outcome = RequestOutcome::NoAnswer;
    ByteString answer; // the last try's frame (the answer when Answered), empty without one
    std::chrono::microseconds responseTime{0}; // of that frame
    int tries = 0;
    // A frame with a good CRC came back at some try, late or not the answer as it may be: a
    // module is on the line.
    bool moduleSpoke = false;
    // Every frame of every try on the wire, each with its silence (not the waits between them).
    std::chrono::microseconds wireTime{0};

    bool Answered() const { return outcome == RequestOutcome::Answered; }
};

// The master's side of one Modbus RTU exchange on an open port: send a request, then collect
// the answer as one frame, ended by the line's silence (3.5 character times, and at least the
// fixed 1.75 ms that the serial line guide sets above 19200 baud), with a deadline for the
// complete answer. Blocking; runs on the caller's thread.
class RtuMaster {
public:
    using Clock = std::chrono::steady_clock;
    // Sees every frame sent and every frame received, for a traffic log.
    using FrameTap = std::function<void(bool sent, const ByteString& frame)>;

    explicit RtuMaster(SerialComm& port);
    // Reads the time and waits on `clock` in place of the steady clock.
    RtuMaster(SerialComm& port, LinkClock& clock);
    // A copy would wait on the original's clock.
    RtuMaster(const RtuMaster&) = delete;
    RtuMaster& operator=(const RtuMaster&) = delete;

    // The silence that ends a frame at the port's current line settings.
    std::chrono::microseconds FrameSilence() const { return m_silence; }
    // Call after the port's settings change.
    void UpdateLineTiming();

    void SetFrameTap(FrameTap tap) { m_tap = std::move(tap); }
    // Once `giveUp` is set (from any thread), Request makes no further try and no longer waits
    // for a quiet line: the caller was told not to wait (a second stop request). It must
    // outlive this master.
    void SetGiveUpFlag(const std::atomic<bool>* giveUp) { m_giveUp = giveUp; }

    // Sends the request and collects its answer. Errors of the port (EDeviceError) pass on.
    TransactionResult Transact(const ByteString& request, std::chrono::milliseconds deadline);

    // Transacts the request until it is answered, the module refuses it, or `retries` further
    // tries have failed too. After every try without a good answer (none, late, corrupted or
    // another frame) the line is first let fall quiet for as long as the answer was allowed to
    // take, so that what is still on its way is not taken for the answer to the next try or
    // the next request. Once given up (SetGiveUpFlag) it ends after the try in progress.
    // Errors of the port (EDeviceError) pass on.
    RequestResult Request(const ByteString& request, std::chrono::milliseconds deadline,
                          int retries);

    // A frame of `bytes` on the line at the port's settings, with the silence that ends it.
    std::chrono::microseconds FrameTime(std::size_t bytes) const;

    // Sends a frame that gets no answer (the mode frames).
    void Send(const ByteString& frame);

    // Waits until the line has been quiet for `quiet` and drops what came meanwhile, so that a
    // late answer is not taken for the answer to the next request. Gives up after `longest`.
    // Returns what was dropped.
    ByteString DrainLine(std::chrono::microseconds quiet, std::chrono::milliseconds longest);

private:
    // Reads what is queued now; the pause between looks follows the frame silence.
    ByteString ReadSome();
    void Pause() const;
    bool GivenUp() const;
    // Hands the bytes the reads took off the line or the connection to the tap.
    void TapReceived();

    SerialComm& m_port;
    SteadyLinkClock m_steadyClock;
    LinkClock& m_clock = m_steadyClock;
    std::chrono::microseconds m_silence{0};
    std::chrono::microseconds m_lookInterval{0};
    FrameTap m_tap;
    const std::atomic<bool>* m_giveUp = nullptr;
};

} // namespace rtu
