#pragma once

#include "link/exchangerecord.h"
#include "link/wiretime.h"
#include "protocol/bytes.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace rtu {

// How long past its time on the line an answer may still come: the module's turnaround, and the
// receive poll that reads the line every 200 ms.
inline constexpr auto kAnswerMargin = std::chrono::milliseconds(500);
// An exchange that a newer request overtakes is given up once a receive poll this long past its
// line time found nothing of its answer (see Sent).
inline constexpr auto kOvertakenAfter = std::chrono::milliseconds(200);

// Matches what comes back on the line to the requests that went out, and says how each exchange
// ended. Requests are answered one after another, so received bytes go to the oldest exchange
// still waiting. Plain logic: the caller gives the times, so it runs the same on any front end.
class ExchangeTracker {
public:
    using Clock = std::chrono::steady_clock;

    // A request has been written at `sentAt`. Its deadline is the time the line needs for the
    // request and its answer (counted from when the line is free of the exchanges before it)
    // plus kAnswerMargin.
    //
    // A Modbus slave answers one request at a time, so an older exchange that is still waiting
    // when a new request goes out, with nothing of its answer come in, is given up at once as
    // unanswered if a receive poll kOvertakenAfter past its line time already found the line
    // quiet: what comes next is the new request's answer. (Automatic reading asks every 500 ms,
    // less than the deadline at 9600 baud; without this, a dropped answer would take the next
    // one's place and never be seen.) Returns the exchanges so ended. A request that expects no
    // answer (ExpectsAnswer of protocol/answermatch.h) starts no exchange.
    std::vector<ExchangeRecord> Sent(ExchangeKind kind, const ByteString& request,
                                     Clock::time_point sentAt, const WireTime& line);

    // A block the receive poll collected; its first read was at `readAt`. An empty block says the
    // line was quiet then. Returns the exchanges it ends, oldest first.
    std::vector<ExchangeRecord> Received(const ByteString& block, Clock::time_point readAt);

    // Ends, as unanswered, the exchanges whose deadline is before `now`; one that had received
    // part of an answer ends as a CRC failure.
    std::vector<ExchangeRecord> Expire(Clock::time_point now);

    // Forgets every waiting exchange without ending it (the port is opened again).
    void Clear();

    std::size_t Waiting() const { return m_waiting.size(); }

    // When the line is free of the last read-all request and its reply, as Sent counted it;
    // kept once the exchange has ended and across Clear, since the reply may still be on the
    // wire. The start of the clock before the first read-all.
    Clock::time_point ReadAllLineFree() const { return m_readAllLineFree; }

private:
    struct WaitingExchange {
        ExchangeKind kind = ExchangeKind::ReadAll;
        ByteString request;
        Clock::time_point lineFree{}; // when request and answer should be off the line
        Clock::time_point deadline{};
    };
    struct Verdict {
        ExchangeOutcome outcome = ExchangeOutcome::NoAnswer;
        std::size_t consumed = 0;
        int exceptionCode = 0;
        ByteString frame;
    };

    // How the oldest exchange ends with the bytes received for it; nothing while they may still
    // be the beginning of its answer.
    static std::optional<Verdict> Judge(const WaitingExchange& exchange, const ByteString& bytes);
    ExchangeRecord EndOldest(const Verdict& verdict);

    std::deque<WaitingExchange> m_waiting;
    ByteString m_answer; // received for the oldest waiting exchange
    std::optional<Clock::time_point> m_lastQuietRead;
    Clock::time_point m_readAllLineFree{};
};

} // namespace rtu
