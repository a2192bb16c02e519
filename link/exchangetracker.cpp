/*
 * Requests wait in a queue in the order they were sent, and received bytes collect in one buffer
 * that belongs to the front of it. Sent adds an exchange and gives up overtaken ones, Received
 * judges the buffer against the oldest request, and Expire ends what has passed its deadline.
 * Every ending goes through EndOldest, which removes the front and makes its record. The buffer is
 * empty whenever nothing is waiting, so a new request never inherits old bytes.
 */
#include "link/exchangetracker.h"

#include "protocol/answermatch.h"
#include "protocol/statusvalues.h"

#include <algorithm>

namespace rtu {

std::vector<ExchangeRecord> ExchangeTracker::Sent(ExchangeKind kind, const ByteString& request,
                                                  Clock::time_point sentAt, const WireTime& line) {
    std::vector<ExchangeRecord> ended;
    // With the line free at 100 ms, a quiet read at 300 ms or later gives the exchange up, one at
    // 250 ms does not. A quiet read from before the request cannot count, as lineFree is never
    // earlier than the sending.
    while (!m_waiting.empty() && m_answer.empty() && m_lastQuietRead &&
           *m_lastQuietRead >= m_waiting.front().lineFree + kOvertakenAfter) {
        ended.push_back(EndOldest({}));
    }
    if (!ExpectsAnswer(request)) {
        return ended;
    }
    const std::size_t answerLength = ExpectedAnswerLength(request);
    WaitingExchange exchange{kind, request, sentAt, sentAt};
    if (!m_waiting.empty()) {
        // Queued behind the exchange before it: sent at 50 ms with that one free at 120 ms and 60
        // ms needed, the line is free at 180 ms and the deadline is 680 ms.
        exchange.lineFree = std::max(sentAt, m_waiting.back().lineFree);
    }
    exchange.lineFree += line.Exchange(request.size(), answerLength);
    exchange.deadline = exchange.lineFree + kAnswerMargin;
    if (kind == ExchangeKind::ReadAll) {
        m_readAllLineFree = exchange.lineFree;
    }
    m_waiting.push_back(std::move(exchange));
    return ended;
}

std::vector<ExchangeRecord> ExchangeTracker::Received(const ByteString& block,
                                                      Clock::time_point readAt) {
    std::vector<ExchangeRecord> ended;
    if (block.empty()) {
        m_lastQuietRead = readAt;
        return ended;
    }
    if (m_waiting.empty()) {
        return ended; // nobody asked: an answer too late, or something the module says itself
    }
    m_answer += block;
    // One block may end several exchanges; each takes only the bytes its verdict consumed, and the
    // rest is judged for the next.
    while (!m_waiting.empty() && !m_answer.empty()) {
        const std::optional<Verdict> verdict = Judge(m_waiting.front(), m_answer);
        if (!verdict) {
            break;
        }
        m_answer.erase(0, verdict->consumed);
        ended.push_back(EndOldest(*verdict));
    }
    // Bytes left over with nobody waiting are dropped, or they would be taken for the start of the
    // next request's answer.
    if (m_waiting.empty()) {
        m_answer.clear();
    }
    return ended;
}

std::vector<ExchangeRecord> ExchangeTracker::Expire(Clock::time_point now) {
    std::vector<ExchangeRecord> ended;
    // Deadlines grow along the queue: each counts from when the line is free of the one before.
    while (!m_waiting.empty() && m_waiting.front().deadline < now) {
        Verdict verdict;
        verdict.outcome =
            m_answer.empty() ? ExchangeOutcome::NoAnswer : ExchangeOutcome::CrcFailure;
        // The partial answer goes with its exchange, so the next one in the queue is not judged by
        // it.
        m_answer.clear();
        ended.push_back(EndOldest(verdict));
    }
    return ended;
}

void ExchangeTracker::Clear() {
    m_waiting.clear();
    m_answer.clear();
    m_lastQuietRead.reset();
}

std::optional<ExchangeTracker::Verdict> ExchangeTracker::Judge(const WaitingExchange& exchange,
                                                               const ByteString& bytes) {
    const ByteString& request = exchange.request;
    const auto otherAnswer = [](std::size_t consumed) {
        return Verdict{ExchangeOutcome::OtherAnswer, consumed, 0, {}};
    };
    // An exception answer is shorter than any expected answer: judge it on its own five bytes.
    if (BeginsAsException(request, bytes)) {
        if (bytes.size() < kExceptionAnswerLength) {
            return std::nullopt;
        }
        const ByteString frame = bytes.substr(0, kExceptionAnswerLength);
        // With a bad CRC the bytes fall through to the expected length: five damaged bytes where
        // eight are due go on waiting, until more come or Expire ends them as a CRC failure.
        if (HasValidCrc(frame)) {
            if (MatchAnswer(request, frame) != AnswerMatch::Exception) {
                return otherAnswer(kExceptionAnswerLength);
            }
            return Verdict{
                ExchangeOutcome::Exception, kExceptionAnswerLength, ExceptionCode(frame), {}};
        }
    }
    const std::size_t expected = ExpectedAnswerLength(request);
    if (bytes.size() < expected) {
        // A whole frame of another length (the echo of a relay command where a status reply was
        // due); otherwise the rest may still come.
        if (bytes.size() >= kShortestFrame && HasValidCrc(bytes)) {
            return otherAnswer(bytes.size());
        }
        return std::nullopt;
    }
    // Only the expected length is judged first: of 13 bytes where 8 are due, a good frame leaves 5
    // for the next exchange.
    ByteString frame = bytes.substr(0, expected);
    if (HasValidCrc(frame)) {
        if (MatchAnswer(request, frame) != AnswerMatch::Answer) {
            return otherAnswer(expected);
        }
        return Verdict{ExchangeOutcome::Answered, expected, 0, std::move(frame)};
    }
    if (HasValidCrc(bytes)) {
        return otherAnswer(bytes.size()); // one longer frame
    }
    // Damaged: the expected length is taken, so that an answer behind it keeps its place.
    return Verdict{ExchangeOutcome::CrcFailure, expected, 0, {}};
}

ExchangeRecord ExchangeTracker::EndOldest(const Verdict& verdict) {
    // A reference into the queue, which must not be empty; pop_front comes after its last use.
    const WaitingExchange& exchange = m_waiting.front();
    ExchangeRecord record;
    record.kind = exchange.kind;
    record.outcome = verdict.outcome;
    record.exceptionCode = verdict.exceptionCode;
    if (verdict.outcome == ExchangeOutcome::Answered && exchange.kind == ExchangeKind::ReadAll) {
        record.values = ParseStatusValues(verdict.frame);
    }
    // Wall-clock time for the record; the deadlines run on the steady clock.
    record.endedAt = std::chrono::system_clock::now();
    m_waiting.pop_front();
    return record;
}

} // namespace rtu
